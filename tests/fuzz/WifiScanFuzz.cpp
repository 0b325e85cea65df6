// Fuzzes the reader of the scan list that the Wi-Fi tool writes: network
// names and every other field come from the air. The input is the whole
// list file; its cells are indexed and each one is read, and every record
// read must keep its fields within their bounds.
//
// The platform layer maps absolute paths under BRISVAL_ROOT, which is set to
// a private folder made at start (see LLVMFuzzerInitialize); each input is
// written there as the list file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/wireless/TMAWifi.h"
#include "platform/FakeClock.h"
#include "platform/PlatformPath.h"
#include "tests/fuzz/FuzzRoot.h"

namespace {

std::string g_root;

void Check(bool condition) {
  if (!condition) std::abort();
}

const char* const kListFile = "/etc/wifi.res";  // where the scan writes its list

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = MakeFuzzRoot("fuzz_wifi_scan");
  if (mkdir((g_root + "/etc").c_str(), 0755) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = PlatformPath(kListFile);
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) std::abort();
  }
  FakeClock clock;
  TMAWifi wifi(nullptr, clock);
  wifi.IndexScanCells();
  Check(wifi.cellCount >= 0 && wifi.cellCount <= TMAWifi::kMaxCells);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  for (int i = -1; i <= wifi.cellCount; ++i) {
    TMAWirelessAccessPoint record;
    const bool read = wifi.ReadCell(f, i, record);
    Check(!read || (i >= 0 && i < wifi.cellCount));
    if (!read) continue;
    Check(record.address.GetLength() <= 65);
    // A decoded name holds no NUL byte: every text here stops at one.
    Check(record.essid.GetLength() <= static_cast<int>(TMAWifi::kMaxEssidLength));
    Check(std::strlen(record.essid.GetString()) ==
          static_cast<size_t>(record.essid.GetLength()));
    const char* security = record.security.GetString();
    Check(std::strcmp(security, "") == 0 || std::strcmp(security, "WEP") == 0 ||
          std::strcmp(security, "WPA") == 0);
    Check(record.secured == (security[0] != '\0' ? 1 : 0));
  }
  std::fclose(f);
  return 0;
}
