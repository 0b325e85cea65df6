/*
 * Owns the discovered devices in the order they were added. Lookups return raw pointers that stay
 * valid only until that device is removed, and each remove erases only the first match.
 */
#include "upnp/TDeviceList.h"

TDevice* TDeviceList::getDevice(const std::string& udn) const {
  for (const auto& d : FDevices)
    if (d->FUDN == udn) return d.get();
  return nullptr;
}

TDevice* TDeviceList::getDeviceAt(size_t index) const {
  // An index past the end gives null instead of failing.
  return index < FDevices.size() ? FDevices[index].get() : nullptr;
}

TDevice* TDeviceList::getDeviceByNumber(uint8_t number) const {
  for (const auto& d : FDevices)
    if (d->FNumber == number) return d.get();
  return nullptr;
}

void TDeviceList::removeDevice(const std::string& udn) {
  for (auto it = FDevices.begin(); it != FDevices.end(); ++it)
    if ((*it)->FUDN == udn) {
      FDevices.erase(it);
      return;
    }
}

void TDeviceList::removeDeviceByNumber(uint8_t number) {
  for (auto it = FDevices.begin(); it != FDevices.end(); ++it)
    if ((*it)->FNumber == number) {
      FDevices.erase(it);
      return;
    }
}
