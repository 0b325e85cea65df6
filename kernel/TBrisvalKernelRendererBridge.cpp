#include "kernel/TBrisvalKernelRendererBridge.h"

#include "framework/links/ControlFrameView.h"
#include "framework/links/UPnPLink.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelPlayback.h"
#include "kernel/TBrisvalKernelPlaybackListener.h"
#include "kernel/TBrisvalKernelUPnP.h"

using ItemKind = TBrisvalKernelPlayback::ItemKind;

TBrisvalKernelRendererBridge::TBrisvalKernelRendererBridge(
    TBrisvalKernelButton* playScreen, TBrisvalKernelPlayback* playing,
    TBrisvalKernelPlaybackListener* playbackListener, TBrisvalKernelUPnP* upnpClient)
    : screen(playScreen), playback(playing), listener(playbackListener), upnp(upnpClient) {}

void TBrisvalKernelRendererBridge::OnRequest(const uint8_t* frame, uint32_t count) {
  TBrisvalKernelButton& s = *screen;
  TBrisvalKernelPlayback& p = *playback;
  ControlFrameView view;
  view.header = ControlFrame::Decode(frame);
  view.bytes = frame;
  view.size = count < view.header.FrameSize() ? count : view.header.FrameSize();
  const uint8_t b = view.ArgB();
  switch (view.Command()) {
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_PLAY:
      if (p.IsAlarmSound()) return;
      if (p.chosenKind == ItemKind::kRendererUrl)
        p.PlayUrl(p.rendererTitle, p.rendererUri, p.rendererArtist, false, true);
      else if (p.playing && p.paused)
        p.TogglePause();
      else
        p.Replay();
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_PAUSE:
      if (p.playing) {
        if (!p.paused) listener->OnSeekStepsVoid();
        p.TogglePause();
      }
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_STOP:
      if (p.playing && !p.IsAlarmSound()) p.Stop();
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_NEXT:
      if (p.SkipsByReload())
        s.OnKeyRight(1, 0);
      else
        p.UserZap(true);
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_PREVIOUS:
      if (!p.SkipsByReload()) p.UserZap(false);
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_SET_VOLUME: {
      const int steps = 3 * b / 10 + 1;
      p.level =
          steps < TBrisvalKernelPlayback::kMaxLevel ? steps : TBrisvalKernelPlayback::kMaxLevel;
      p.SendVolume();
      s.SetWaitValue((p.level + 1) / 2);
      return;
    }
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_SET_MUTE:
      if ((b & 1) != 0) {
        p.SendVolume();
        s.SetWaitValue((p.level + 1) / 2);
      } else {
        const int kept = p.level;
        p.level = 1;
        p.SendVolume();
        s.SetWaitValue(1);
        p.level = kept;
      }
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_VOLUME:
      if (upnp != nullptr) upnp->SendVolumeAnswer(static_cast<uint8_t>(10 * p.level / 3));
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_MUTE:
      if (upnp != nullptr) upnp->SendMuteAnswer(p.muted);
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_INFO: {
      uint8_t state = UPnPLink::kPlayerStopped;
      if (p.playing) state = p.paused ? UPnPLink::kPlayerPaused : UPnPLink::kPlayerPlaying;
      if (upnp != nullptr) upnp->SendTransportInfo(state, 0, "1");
      return;
    }
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_SETTINGS:
      if (upnp != nullptr) upnp->SendTransportSettings(UPnPLink::kPlayModeNormal);
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_POSITION_INFO: SendPositionAnswer(); return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_SET_URI: {
      UPnPLink::SetUriRequest request;
      if (!UPnPLink::DecodeSetUri(view, request)) return;  // shorter than its record
      p.rendererUri = request.uri.c_str();
      p.rendererTitle = request.title.c_str();
      p.rendererArtist = request.artist.c_str();
      // Kept for a Play after the alarm; a ringing alarm goes on.
      if (p.IsAlarmSound()) return;
      // While nothing plays the URI waits for the control point's Play.
      p.chosenKind = ItemKind::kRendererUrl;
      if (p.playing) {
        p.Stop();
        p.PlayUrl(p.rendererTitle, p.rendererUri, p.rendererArtist, false, true);
      }
      return;
    }
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_PLAY_PRESET:
      if (b >= 1 && b <= 8) s.OnKeyPreset(b, 0, 0);
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_ADD_BOOKMARK: s.OnKeyFav(0, 0); return;
    default: return;  // SEEK carries no target
  }
}

void TBrisvalKernelRendererBridge::SendPositionAnswer() {
  TBrisvalKernelPlayback& p = *playback;
  uint32_t total = 0;
  uint32_t shown = 0;
  if (p.positionKnown) {
    total = p.duration[0] * 3600u + p.duration[1] * 60u + p.duration[2];
    // A paused item reports what the last query made while it played saw.
    if (p.playing && !p.paused) p.elapsed = p.Position();
    shown = p.elapsed;
  }
  TMAString first, second, uri;
  if (p.playing) {
    first = p.title;
    second = p.secondLine;
    if (p.chosenKind == ItemKind::kMediaServerUrl || p.chosenKind == ItemKind::kRendererUrl)
      uri = p.currentUrl;
  }
  if (upnp != nullptr)
    upnp->SendPositionInfo(first, second, 1, TMAString(UPnPLink::FormatTime(total).c_str()),
                           TMAString(UPnPLink::FormatTime(shown).c_str()), uri);
}
