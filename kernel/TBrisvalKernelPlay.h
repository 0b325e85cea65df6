#pragma once

#include <cstdint>
#include <ctime>
#include <sys/select.h>
#include <sys/time.h>

#include "framework/links/ReceiveQueue.h"
#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelCacheListener.h"
#include "kernel/TBrisvalKernelUPnPListener.h"
#include "platform/PlatformClock.h"

struct ControlFrameView;
class ControlFrameWriter;
class TBrisvalKernelCache;
class TBrisvalKernelUPnP;
class TBVXMLParser;

// The play screen and the one object that knows what is playing. It starts,
// stops and pauses playback in the audio engine (it is the listener and
// almost the only writer of the audio link), shows the current item, moves
// on to the next item when the user asks or an item ends (a radio-service
// menu, a media server's playing list, or the audio files of a directory),
// answers the UPnP renderer's requests that the UPnP client hands to it,
// relays the engine's listening statistics to the cache and the connected
// URL to the UPnP program, and takes the cache answers it asked for.
//
// It keeps working while another screen is current: events update its
// state, and Draw sends only while it is active (the end-of-item paths
// draw in any case).
//
// Texts travel to the audio engine in 256-byte fields: a path or URL longer
// than 255 characters is refused (the item fails at once) rather than cut
// into a different address.
//
// Threading: the controller's loop thread only. HandleFds serves the audio
// link; every callback runs inside the loop pass that read its bytes.
class TBrisvalKernelPlay : public TBrisvalKernelButton,
                           public TMAListenerEntClient,
                           public TBrisvalKernelCacheListener,
                           public TBrisvalKernelUPnPListener {
 public:
  static constexpr int kMaxLevel = 30;
  static constexpr int kInitialLevel = 19;
  // Two volume steps closer than this make a quick repeat (two levels).
  static constexpr int64_t kQuickRepeatUs = 200000;
  // A paused live stream is stopped after this long.
  static constexpr time_t kPausedStreamStopSeconds = 600;
  // The longest path or URL the audio link's 256-byte field carries.
  static constexpr size_t kMaxAudioText = 255;

  // clock: the clock every time of this screen comes from.
  TBrisvalKernelPlay(TMAEntClient* display, TMAEntClient* audio, TBrisvalKernelCache* cache,
                     TBrisvalKernelUPnP* upnp, TBrisvalKernelMainTool* tool, PlatformClock* clock);
  ~TBrisvalKernelPlay() override;

  // ---- screen slots
  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;
  void AddFds(fd_set& master) override;
  void RemoveFds(fd_set& master) override;
  void HandleFds(fd_set& ready) override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnKeyFav(uint8_t longPress, uint8_t kind4) override;
  void OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t kind4) override;

  // ---- audio link (TMAListenerEntClient)
  void OnReceive(TMAEntClient* client, const char* data, uint16_t length) override;
  void OnClose(TMAEntClient* client) override;
  // ---- cache answers and UPnP frames
  void OnCacheAnswer(TBrisvalKernelCache* cache, const char* text, uint16_t length,
                     uint8_t requestId) override;
  void OnUPnPAnswer(TBrisvalKernelUPnP* client, const uint8_t* frame, uint32_t count) override;

  // ---- playback, for the other screens and the main object
  bool PlayFile(const TMAString& title, const TMAString& path, bool fromUsbKey, bool alarm);
  bool PlayUrl(const TMAString& title, const TMAString& url, const TMAString& extra, bool alarm,
               bool renderer);
  bool PlayStreamDocument(const TMAString& document, bool alarm);
  bool PlayAlarmFile();
  bool Replay();
  void Stop();
  void TogglePause();
  void SetPendingZap(int menu);
  bool GetPlayingSource(bool& mediaServer, bool& service, int& lastServiceMenu, int& zap,
                        TMAString& path);
  void OnUsbKeyRemoved();
  bool IsPlaying() const { return playing; }
  void SetButtonListener(TBrisvalKernelButtonListener* listener) { owner = listener; }

  // ---- sound
  void SendStreamDocument(const TMAString& document);
  void SendVolume();
  void SetVolume(int n);
  int GetVolume() const { return (level + 1) / 2; }
  void VolumeUp();
  void VolumeDown();
  void SendPreset(uint8_t p);
  void ApplyItemSound(bool keep);
  void SetCodecWatchdog(bool off);
  // Makes this screen the target of the volume keys (true) or gives them
  // back (false); remembered so that leaving the screen always gives them
  // back.
  void TakeVolumeKeys(bool on);

  // ---- fields written from outside (browser, preset and clock screens)
  int zapMenu = 0;
  bool presetItem = false;
  int alarmNumber = 0;
  bool alarmMode = false;
  bool snoozeAllowed = false;

  // ---- state, readable by the screens and tests
  bool active = false;
  bool popupShown = false;
  time_t menuDeadline = 0;
  bool playing = false;
  bool paused = false;
  bool started = false;
  bool positionKnown = false;
  bool lineFromTitle = false;
  TMAString title;
  TMAString secondLine;
  TMAString extra;
  TMAString currentUrl;
  TMAString filePath;
  TMAString streamDocument;
  int menuID = 0;
  int streamType = 0;
  int playMode = 0;
  int reloadMenu = 0;
  int authProfile = 0;
  uint8_t volumeAdjustment = 0;
  uint8_t duration[3] = {0, 0, 0};
  time_t startTime = 0;
  uint32_t heldPosition = 0;
  bool localFile = true;
  bool urlItem = false;
  bool fromUsbKey = false;
  bool serviceItem = false;
  bool mediaServerItem = false;
  bool rendererItem = false;
  bool hasLastItem = false;
  TMAString lastTitle;
  TMAString lastPath;
  TMAString lastDocument;
  bool lastFromUsbKey = false;
  int lastServiceMenu = 0;
  bool pendingZap = false;
  int pendingZapMenu = 0;
  bool zapForward = false;
  bool zapBackward = false;
  bool awaitingZapAnswer = false;
  bool zapMayWrap = false;
  TMAString rendererUri;
  TMAString rendererTitle;
  TMAString rendererArtist;
  uint32_t elapsed = 0;
  time_t pausedStreamStopTime = 0;

  // Volume and equaliser.
  int level = kInitialLevel;
  timeval lastVolumeKey = {0, 0};
  bool muted = false;
  uint8_t preset = 0;

  // Options, equaliser lists, sleep timer, seek and transaction screens:
  // the main display and the keys give way to them while they are open.
  bool optionsOpen = false;
  bool presetListOpen = false;
  bool sleepMenuOpen = false;
  bool sleepInputOpen = false;
  bool sleepConfirmOpen = false;
  bool transactionShown = false;
  bool seekMode = false;
  bool forwardStep = false;
  bool backwardStep = false;
  bool seekPositionKnown = false;
  uint8_t seekTarget[3] = {0, 0, 0};
  time_t sleepEnd = 0;
  time_t bookmarkChangeTime = 0;
  int sleepMinutes = 60;

  TBrisvalKernelButtonListener* owner = nullptr;

 private:
  void DrawMain();
  void ShowZappingPopup();
  void ClosePopupIfShown();
  time_t Now() { return clock->Time(); }
  void WriteAudio(const ControlFrameWriter& frame);
  bool AnyMenuOpen() const;

  // Audio events.
  void OnAudioMessage(const ControlFrameView& frame);
  void OnPosition(const ControlFrameView& frame);
  void OnItemEnd();
  // A start that cannot be sent: the item fails as if the engine said so.
  bool FailStart();

  // Zapping.
  void UserZap(bool forward);
  void Skip();
  void OnZapMenu(TBVXMLParser& parser);
  void PlayNeighbourFile(bool backward);
  void ClearSeekSteps();

  // Renderer.
  void OnRendererRequest(const uint8_t* frame, uint32_t count);
  void SendPositionAnswer();
  void SendRendererStatus(uint8_t state, const TMAString& uri);

  // What the options, favourite and seek features add; until they exist
  // these keys do nothing.
  void RefreshBookmarkAction() {}
  void OpenOptions() {}
  void EnterSeekMode(bool /*forward*/) {}

  TMAEntClient* audio;
  TBrisvalKernelCache* cache;
  TBrisvalKernelUPnP* upnp;
  ReceiveQueue queue;
  fd_set* master = nullptr;
  bool volumeKeysTaken = false;
  PlatformClock* clock;
};
