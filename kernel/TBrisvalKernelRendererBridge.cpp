/*
 * Maps UPnP renderer requests from a control point onto the play screen's keys and the playback's
 * calls, and answers the renderer's queries from the playback's state. OnRequest decodes the frame
 * header, limits the view to the bytes given and switches on the command; queries go back through
 * the UPnP client, when there is one.
 */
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
  // The view never reaches past count, so a frame whose header claims more bytes than were
  // received is read only as far as its data goes.
  view.size = count < view.header.FrameSize() ? count : view.header.FrameSize();
  const uint8_t b = view.ArgB();
  switch (view.Command()) {
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_PLAY:
      if (p.IsAlarmSound()) return;
      // A renderer URL is played from what SET_URI stored; otherwise a paused item resumes and
      // anything else is replayed.
      if (p.ChosenKind() == ItemKind::kRendererUrl)
        p.PlayUrl(p.RendererTitle(), p.RendererUri(), p.RendererArtist(), false, true);
      else if (p.IsPlaying() && p.IsPaused())
        p.TogglePause();
      else
        p.Replay();
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_PAUSE:
      if (p.IsPlaying()) {
        // Only a pause of running playback voids waiting seek steps; a resume does not.
        if (!p.IsPaused()) listener->OnSeekStepsVoid();
        p.TogglePause();
      }
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_STOP:
      if (p.IsPlaying() && !p.IsAlarmSound()) p.Stop();
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_NEXT:
      // Items skipped by reload take Next as the Right key; Previous then does nothing.
      if (p.SkipsByReload())
        s.OnKeyRight(1, 0);
      else
        p.UserZap(true);
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_PREVIOUS:
      if (!p.SkipsByReload()) p.UserZap(false);
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_SET_VOLUME: {
      // b = 50 gives level 16 and b = 0 gives 1; GET_VOLUME answers level 16 as 10*16/3 = 53.
      p.SetLevel(3 * b / 10 + 1);
      s.SetWaitValue(p.GetVolume());
      return;
    }
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_SET_MUTE:
      // Bit 0 set sends the volume again and waits on it; clear sends silence and waits on 1.
      if ((b & 1) != 0) {
        p.SendVolume();
        s.SetWaitValue(p.GetVolume());
      } else {
        p.SendSilence();
        s.SetWaitValue(1);
      }
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_VOLUME:
      if (upnp != nullptr) upnp->SendVolumeAnswer(static_cast<uint8_t>(10 * p.Level() / 3));
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_MUTE:
      if (upnp != nullptr) upnp->SendMuteAnswer(p.IsMuted());
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_INFO: {
      uint8_t state = UPnPLink::kPlayerStopped;
      if (p.IsPlaying()) state = p.IsPaused() ? UPnPLink::kPlayerPaused : UPnPLink::kPlayerPlaying;
      if (upnp != nullptr) upnp->SendTransportInfo(state, 0, "1");
      return;
    }
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_SETTINGS:
      if (upnp != nullptr) upnp->SendTransportSettings(UPnPLink::kPlayModeNormal);
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_POSITION_INFO: SendPositionAnswer(); return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_SET_URI: {
      UPnPLink::SetUriRequest request;
      // The URI, title and artist are only stored here; nothing plays until a PLAY request.
      if (!UPnPLink::DecodeSetUri(view, request)) return;  // shorter than its record
      p.SetRendererUri(TMAString(request.uri.c_str()), TMAString(request.title.c_str()),
                       TMAString(request.artist.c_str()));
      return;
    }
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_PLAY_PRESET:
      // Preset numbers outside 1..8 are ignored.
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
  if (p.PositionKnown()) {
    const uint8_t(&d)[3] = p.Duration();
    // Hours, minutes and seconds become seconds: 1:02:03 gives 3723; both times stay 0 while the
    // position is unknown.
    total = d[0] * 3600u + d[1] * 60u + d[2];
    shown = p.RendererElapsed();
  }
  TMAString first, second, uri;
  if (p.IsPlaying()) {
    first = p.ItemTitle();
    second = p.SecondLine();
    // The URI is sent only for the two URL kinds; other items answer an empty one.
    if (p.ChosenKind() == ItemKind::kMediaServerUrl || p.ChosenKind() == ItemKind::kRendererUrl)
      uri = p.CurrentUrl();
  }
  if (upnp != nullptr)
    upnp->SendPositionInfo(first, second, 1, TMAString(UPnPLink::FormatTime(total).c_str()),
                           TMAString(UPnPLink::FormatTime(shown).c_str()), uri);
}
