#pragma once

#include <string>

// PlatformIdentity: where the device's identity is kept, and its MAC
// address. The MAC file holds the Wi-Fi adapter's address as text
// ("aa:bb:cc:dd:ee:ff"); the version file is an ini file whose [Version]
// section names the product, the software and hardware versions and the
// manufacturer (programs read it with their ini reader).
//
// Threading: pure functions of the files and the environment.
class PlatformIdentity {
 public:
  static constexpr const char* kMacFile = "/etc/wifi.macaddress";
  static constexpr const char* kVersionFile = "/root/data/conf/BrisvalVersion.ini";
  // The longest address text read ("aa:bb:cc:dd:ee:ff").
  static constexpr size_t kMacTextSize = 17;

  // The address text of the MAC file (its first 17 bytes, up to the first
  // NUL, CR or LF); empty when the file cannot be read or is empty.
  static std::string MacAddress();
  // The same from the file named by file, taken as it is (not mapped).
  static std::string ReadMacFile(const std::string& file);
};
