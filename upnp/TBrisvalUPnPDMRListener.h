#pragma once
// The renderer's way to the controller: each operation puts one request on
// the UPnP link. The queries (GetVolume, GetMute, GetTransportInfo,
// GetPositionInfo, GetTransportSettings) wait, with a time limit, for the
// controller's answer and return true only when it came and was applied to
// the pending action; the others return whether the frame went out.
//
// Threading: called on UPnP library threads under the renderer mutex, so at
// most one query waits at a time.

#include <string>

class TBrisvalUPnPDMRListener {
 public:
  virtual bool DMRSetAVTransportURI(const std::string& uri, const std::string& title,
                                    const std::string& artist) = 0;
  virtual bool DMRPlay() = 0;
  virtual bool DMRPause() = 0;
  virtual bool DMRStop() = 0;
  virtual bool DMRSeek() = 0;
  virtual bool DMRNext() = 0;
  virtual bool DMRPrevious() = 0;
  virtual bool DMRGetVolume() = 0;
  virtual bool DMRSetVolume(int volume) = 0;
  virtual bool DMRGetMute() = 0;
  virtual bool DMRSetMute(bool mute) = 0;
  virtual bool DMRGetTransportInfo() = 0;
  virtual bool DMRGetPositionInfo() = 0;
  virtual bool DMRGetTransportSettings() = 0;
  virtual bool DMRPlayRadioPreset(int preset) = 0;
  virtual bool DMRAddTrackToBookmarks() = 0;

 protected:
  ~TBrisvalUPnPDMRListener() = default;
};
