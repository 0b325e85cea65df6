#pragma once
// The operations of a MediaRenderer that its services ask of it. The
// queries return true only when the controller answered (its answer is then
// in the pending action's response); the commands return true when the
// request went out.
//
// Threading: called by the services on a UPnP library thread, under the
// renderer mutex.

#include <string>

#include "upnp/UPnPDevice.h"

class UPnPAVMediaRenderer : public UPnPDevice {
 public:
  virtual bool SetAVTransportURI(const std::string& uri, const std::string& title,
                                 const std::string& artist) = 0;
  virtual bool GetTransportInfo() = 0;
  virtual bool GetPositionInfo() = 0;
  virtual bool GetTransportSettings() = 0;
  virtual bool Stop() = 0;
  virtual bool Play() = 0;
  virtual bool Seek() = 0;
  virtual bool Next() = 0;
  virtual bool Previous() = 0;
  virtual bool Pause() = 0;
  virtual void SetPlayMode() = 0;
  virtual bool GetMute() = 0;
  virtual bool SetMute(bool mute) = 0;
  virtual bool GetVolume() = 0;
  virtual bool SetVolume(int volume) = 0;
};
