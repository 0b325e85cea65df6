#pragma once
// The media servers found on the network: for each its UDN, description
// location, friendly name, device number and ContentDirectory service URLs.
//
// Threading: not locked itself; the browser guards it with FDeviceListMutex.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TService {
  std::string FServiceId;
  std::string FEventURL;
  std::string FControlURL;
  std::string FSID;  // empty when the subscription failed
  const std::string& getControlURL() const { return FControlURL; }
};

struct TDevice {
  std::string FUDN;
  std::string FLocation;
  std::string FFriendlyName;  // UTF-8
  uint8_t FNumber = 0;
  TService FService;
};

class TDeviceList {
 public:
  TDevice* getDevice(const std::string& udn) const;
  TDevice* getDeviceAt(size_t index) const;
  TDevice* getDeviceByNumber(uint8_t number) const;
  void addDevice(std::unique_ptr<TDevice> device) { FDevices.push_back(std::move(device)); }
  void removeDevice(const std::string& udn);
  void removeDeviceByNumber(uint8_t number);
  size_t getDevCount() const { return FDevices.size(); }

 private:
  std::vector<std::unique_ptr<TDevice>> FDevices;
};
