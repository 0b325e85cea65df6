#pragma once

#include <cstdint>
#include <ctime>
#include <sys/select.h>
#include <sys/time.h>

#include "framework/links/ReceiveQueue.h"
#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelZapState.h"
#include "platform/PlatformClock.h"

struct ControlFrameView;
class ConfinedRoot;
class ControlFrameWriter;
class TBrisvalKernelCache;
class TBrisvalKernelCacheListener;
class TBrisvalKernelMainTool;
class TBrisvalKernelPlaybackListener;
class TBrisvalKernelUPnP;
class TBrisvalKernelUPnPListener;
class TBVXMLParser;

// What plays: the audio-link client (the listener and almost the only
// writer of the audio link), the current item with its kind and source,
// the replay memory, zapping through a list (a radio-service menu, a media
// server's playing list, the audio files of a directory), the volume and the
// equaliser preset sent to the engine. It relays the engine's listening
// statistics to the cache and the playing state and connected URL to the
// UPnP program. It draws nothing: it tells its listener (the play screen)
// what changed.
//
// Texts travel to the audio engine in 256-byte fields: a path or URL longer
// than 255 characters is refused (the item fails at once) rather than cut
// into a different address.
//
// Threading: the controller's loop thread only; every callback runs inside
// the loop pass that read its bytes.
class TBrisvalKernelPlayback : public TMAListenerEntClient {
 public:
  // The kind of an item: where it is read from and who chose it.
  enum class ItemKind : uint8_t {
    kFile,            // a local file
    kUsbFile,         // a file of the USB key
    kServiceStream,   // a radio-service asset (a station or a track)
    kMediaServerUrl,  // a URL of a media server's playing list (or an alarm's URL)
    kRendererUrl,     // the URL a UPnP control point gave to the renderer
  };
  static const char* ToString(ItemKind kind);

  static constexpr int kMaxLevel = 30;
  static constexpr int kInitialLevel = 19;
  // Two volume steps closer than this make a quick repeat (two levels).
  static constexpr int64_t kQuickRepeatUs = 200000;
  // A paused live stream is stopped after this long.
  static constexpr time_t kPausedStreamStopSeconds = 600;
  // The longest path or URL the audio link's 256-byte field carries.
  static constexpr size_t kMaxAudioText = 255;
  static constexpr int kPlayModeSingle = 1;
  static constexpr int kPlayModeReload = 2;
  static constexpr int kPlayModeLoop = 4;
  static constexpr int kStreamTypeLive = 1;
  static constexpr int kStreamTypeProgressive = 2;
  static constexpr int kStreamTypeSeekable = 3;

  // cacheListener and upnpListener take the answers of the zap requests.
  // clock: the clock every time comes from.
  TBrisvalKernelPlayback(TMAEntClient* audio, TBrisvalKernelCache* cache, TBrisvalKernelUPnP* upnp,
                         TBrisvalKernelMainTool* tool, TBrisvalKernelPlaybackListener* listener,
                         TBrisvalKernelCacheListener* cacheListener,
                         TBrisvalKernelUPnPListener* upnpListener, PlatformClock* clock);
  virtual ~TBrisvalKernelPlayback();
  TBrisvalKernelPlayback(const TBrisvalKernelPlayback&) = delete;
  TBrisvalKernelPlayback& operator=(const TBrisvalKernelPlayback&) = delete;

  // ---- the audio link (TMAListenerEntClient)
  void OnReceive(TMAEntClient* client, const char* data, uint16_t length) override;
  void OnClose(TMAEntClient* client) override;
  void AddAudioFds(fd_set& master);
  void RemoveAudioFds(fd_set& master);
  void ServeAudio(fd_set& ready);

  // ---- items
  bool PlayFile(const TMAString& title, const TMAString& path, bool fromUsbKey, bool alarm);
  bool PlayUrl(const TMAString& title, const TMAString& url, const TMAString& extra, bool alarm,
               bool renderer);
  bool PlayStreamDocument(const TMAString& document, bool alarm);
  bool PlayAlarmFile();
  // The USB key's folder as the main object opened it at the plug (it keeps
  // it open for the key's life), or null when no key is mounted: the next
  // file after a key's file is looked for on that key only, read from that
  // folder.
  void SetUsbKeyMount(const ConfinedRoot* key);
  // Its mount path, "" when none.
  TMAString UsbKeyMount() const;
  const ConfinedRoot* UsbKeyFolder() const { return usbKey; }
  bool Replay();
  void Stop();
  void TogglePause();
  void SetPendingZap(int menu);
  bool GetPlayingSource(bool& mediaServer, bool& service, int& lastServiceMenu, int& zap,
                        TMAString& path);
  bool IsPlaying() const { return playing; }
  bool IsFile() const { return kind == ItemKind::kFile || kind == ItemKind::kUsbFile; }
  bool IsUrl() const { return kind == ItemKind::kMediaServerUrl || kind == ItemKind::kRendererUrl; }
  // A service item, as chosen (an alarm keeps the choice made before it).
  bool IsServiceChoice() const { return chosenKind == ItemKind::kServiceStream; }
  // Files and on-demand streams can be sought in.
  bool IsSeekable() const { return streamType == kStreamTypeSeekable || IsFile(); }
  // The item was chosen from a source whose next item is asked for (play
  // mode 2 with the service's auth profile 1: the service's skip).
  bool SkipsByReload() const { return playMode == kPlayModeReload && authProfile == 1; }
  // The one place the kind changes: what plays becomes next and, unless
  // keepChoice (an alarm's sound, the end of an alarm), what the user chose.
  // (A renderer's URI that waits for its Play moves only the choice:
  // SetRendererUri.)
  void SetKind(ItemKind next, bool keepChoice);
  // Seconds from the item's start to the current position (the held one
  // while paused; 0 before the engine told any), on the monotonic clock.
  uint32_t Position();
  // The monotonic time at which Position() reaches `seconds`; -1 while it
  // stands (paused, or not known yet).
  int64_t PositionDueUs(uint32_t seconds) const;

  // ---- zapping
  void UserZap(bool forward);
  // Skip (play mode 2): the reload menu gives the next item.
  void Skip();
  // The menu answer of a zap.
  void OnZapMenu(TBVXMLParser& parser);
  // The playing list's next item, after a user's long Right on a URL item.
  void NextMedia(bool forward);

  // ---- sound
  void SendStreamDocument(const TMAString& document);
  void SendVolume();
  void SetVolume(int n);
  int GetVolume() const { return (level + 1) / 2; }
  // One volume step (two for a quick repeat); false at the end of the range.
  bool StepVolume(bool up);
  void SendPreset(uint8_t p);
  void ApplyItemSound(bool keep);
  void SetCodecWatchdog(bool off);
  void SendSeek(uint8_t h, uint8_t m, uint8_t s);

  // ---- what the browser, preset and clock screens tell about an item
  // A radio-service stream chosen in the service menu `menu`: the zapping
  // goes through that menu.
  bool PlayMenuStream(const TMAString& document, int menu);
  // The station of a preset key; the keys then zap through the presets.
  bool PlayPresetStream(const TMAString& document);
  // A preset key's station, asked for when the play screen next draws.
  void ZapToPreset(int menu);
  // The next alarm item is alarm `number`'s sound, which may be snoozed or not.
  void PrepareAlarm(int number, bool snoozeAllowed);
  // The alarm ended or its time changed: nothing rings or can be snoozed.
  void EndAlarm();
  int ZapMenu() const { return zapMenu; }
  bool IsPresetItem() const { return presetItem; }
  int AlarmNumber() const { return alarmNumber; }
  // What plays is an alarm's sound.
  bool IsAlarmSound() const { return alarmMode; }
  bool SnoozeAllowed() const { return snoozeAllowed; }

  // ---- what plays, read by the screens, the renderer bridge and tests
  bool IsPaused() const { return paused; }
  // The engine reported the start.
  bool IsStarted() const { return started; }
  bool PositionKnown() const { return positionKnown; }
  // The second line holds a stream title, not a status text.
  bool LineFromTitle() const { return lineFromTitle; }
  const TMAString& ItemTitle() const { return title; }
  const TMAString& SecondLine() const { return secondLine; }
  const TMAString& Extra() const { return extra; }
  const TMAString& CurrentUrl() const { return currentUrl; }
  const TMAString& FilePath() const { return filePath; }
  const TMAString& StreamDocument() const { return streamDocument; }
  int MenuID() const { return menuID; }
  int StreamType() const { return streamType; }
  int PlayMode() const { return playMode; }
  uint8_t VolumeAdjustment() const { return volumeAdjustment; }
  // Hours, minutes, seconds.
  const uint8_t (&Duration() const)[3] { return duration; }
  time_t StartTime() const { return startTime; }
  ItemKind Kind() const { return kind; }
  ItemKind ChosenKind() const { return chosenKind; }
  int LastServiceMenu() const { return lastServiceMenu; }
  // A preset key's station waits for the next draw.
  bool HasPendingZap() const { return pendingZap; }
  int PendingZapMenu() const { return pendingZapMenu; }
  time_t PausedStreamStopTime() const { return pausedStreamStopTime; }
  int Level() const { return level; }
  bool IsMuted() const { return muted; }
  uint8_t Preset() const { return preset; }

  // ---- what the play screen's duties and options change
  // The stop that waits for a paused live stream is off (the screen entered).
  void CancelPausedStreamStop() { pausedStreamStopTime = 0; }
  // Stops a paused live stream whose wait has passed; true while the stop
  // is pending (it holds back the later duties).
  bool HandlePausedStreamStop();
  // The preset key's station that waits for the next draw, taken once:
  // false when none waits.
  bool TakePendingZap(int& menu);
  // An answer came: whether a zap awaited it (it is awaited no more).
  bool TakeZapAnswer();
  // The preset of the equaliser settings file; the engine hears it with the
  // next sound it is sent.
  void LoadPreset(uint8_t p) { preset = p; }

  // ---- what the UPnP renderer asks for
  // Level 1..30 (a higher one is cut to 30), sent at once.
  void SetLevel(int n);
  // The engine hears silence once; the level stays for the next send.
  void SendSilence();
  // A control point's URI, kept for its Play. Unless an alarm rings, the
  // renderer becomes the user's choice, and what plays gives way to it.
  void SetRendererUri(const TMAString& uri, const TMAString& itemTitle, const TMAString& artist);
  const TMAString& RendererUri() const { return rendererUri; }
  const TMAString& RendererTitle() const { return rendererTitle; }
  const TMAString& RendererArtist() const { return rendererArtist; }
  // The seconds the renderer's position answer shows: the position while
  // the item plays; a paused item keeps what the last query saw playing.
  uint32_t RendererElapsed();

 protected:
  time_t Now() { return clock->Time(); }
  void SendRendererStatus(uint8_t state, const TMAString& uri);
  void PlayNeighbourFile(bool backward);
  void OnItemEnd();

  TMAEntClient* audio;
  TBrisvalKernelCache* cache;
  TBrisvalKernelUPnP* upnp;
  TBrisvalKernelMainTool* playbackTool;
  PlatformClock* clock;

 private:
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
  int64_t startMonoUs = 0;  // monotonic time at position 0
  uint32_t heldPosition = 0;
  // What plays now (an alarm's sound included).
  ItemKind kind = ItemKind::kFile;
  // What the user chose last (an alarm does not change it): it decides
  // where the zapping goes and is what the end of an alarm returns to.
  ItemKind chosenKind = ItemKind::kFile;
  bool hasLastItem = false;
  TMAString lastTitle;
  TMAString lastPath;
  TMAString lastDocument;
  bool lastFromUsbKey = false;
  const ConfinedRoot* usbKey = nullptr;  // not owned
  int lastServiceMenu = 0;
  bool pendingZap = false;
  int pendingZapMenu = 0;
  // Where the next menu answer of a zap walks (ZapTransition moves it).
  ZapState zapState = ZapState::kNoDirection;
  // The next cache answer is taken even while another screen is current.
  bool awaitingZapAnswer = false;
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

  int zapMenu = 0;
  bool presetItem = false;
  int alarmNumber = 0;
  bool alarmMode = false;
  bool snoozeAllowed = false;

  void WriteAudio(const ControlFrameWriter& frame);
  void OnAudioMessage(const ControlFrameView& frame);
  void OnPosition(const ControlFrameView& frame);
  void OnPlayResult(uint8_t result);
  // A start that cannot be sent: the item fails as if the engine said so.
  bool FailStart();
  void Changed();
  void RequestZapMenu(int menu);

  TBrisvalKernelPlaybackListener* listener;
  TBrisvalKernelCacheListener* cacheListener;
  TBrisvalKernelUPnPListener* upnpListener;
  ReceiveQueue queue;
  fd_set* master = nullptr;
};
