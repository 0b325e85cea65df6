#pragma once

#include <cstdint>

class TBrisvalKernelButton;
class TBrisvalKernelPlayback;
class TBrisvalKernelPlaybackListener;
class TBrisvalKernelUPnP;

// The UPnP renderer's side of the play screen: the requests a control point
// makes through BrisvalUPnP (play, pause, stop, next, previous, volume,
// mute, a new URI, a preset, a bookmark) become what the keys of the play
// screen would do, and the queries (volume, mute, transport state and
// settings, position) are answered from what plays.
//
// A control point does not silence a ringing alarm: play, stop and a new
// URI leave an alarm's sound alone (a new URI is kept for later).
//
// Threading: the controller's loop thread only.
class TBrisvalKernelRendererBridge {
 public:
  // The first three are the play screen: screen takes the keys a request
  // stands for, playback is what plays, listener hears what it is told.
  TBrisvalKernelRendererBridge(TBrisvalKernelButton* screen, TBrisvalKernelPlayback* playback,
                               TBrisvalKernelPlaybackListener* listener, TBrisvalKernelUPnP* upnp);

  // One renderer request frame of count bytes (its header decoded from it).
  void OnRequest(const uint8_t* frame, uint32_t count);
  // The position answer: title, second line, duration and elapsed time.
  void SendPositionAnswer();

 private:
  TBrisvalKernelButton* screen;
  TBrisvalKernelPlayback* playback;
  TBrisvalKernelPlaybackListener* listener;
  TBrisvalKernelUPnP* upnp;
};
