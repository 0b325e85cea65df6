#include "platform/PlatformStart.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/PlatformBuild.h"
#include "platform/PlatformTimeZone.h"

bool PlatformStart(const char* programName) {
  if constexpr (kBrisvalHostBuild) {
    const char* root = std::getenv("BRISVAL_ROOT");
    char resolved[PATH_MAX];
    struct stat st {};
    if (!root || !*root || !realpath(root, resolved) || stat(resolved, &st) != 0 ||
        !S_ISDIR(st.st_mode) || (resolved[0] == '/' && resolved[1] == '\0')) {
      std::fprintf(stderr,
                   "%s: host build: BRISVAL_ROOT must name a sandbox folder other than /"
                   " (see tools/sandbox/make-sandbox.sh); not starting\n",
                   programName ? programName : "Brisval");
      return false;
    }
    // From here on the root is absolute and canonical, for this program
    // and the commands it runs, whatever its working directory.
    setenv("BRISVAL_ROOT", resolved, 1);
  }
  signal(SIGPIPE, SIG_IGN);
  PlatformTimeZone::Apply();
  return true;
}
