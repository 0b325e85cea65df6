#include "platform/PlatformTimeZone.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

void PlatformTimeZone::Apply() {
  if constexpr (kBrisvalHostBuild) {
    const std::string link = PlatformPath("/etc/localtime");
    char resolved[PATH_MAX];
    if (realpath(link.c_str(), resolved))
      setenv("TZ", (std::string(":") + resolved).c_str(), 1);
    else
      setenv("TZ", "UTC0", 1);  // no zone in the sandbox: UTC, never the machine's zone
  }
  tzset();
}
