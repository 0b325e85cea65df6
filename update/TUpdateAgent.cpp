/*
 * Runs the update agent as a state machine: Step calls one handler for the current state and
 * passes its event to UpdateTransition, while every wait goes through Select, so the loopback
 * listening socket is served and the controller's records are read. Handlers ask the update server
 * over HTTP for a command document or read images from the USB key, fetch the named files through
 * FetchFile and ServeAnswer, check digests, then write partitions with ImageFlasher. Controller
 * records are held by the link's parser and read through KeptCommand and KeptValue, and offers,
 * status and progress go back through SendGuiMessage. Start loads the identity and settings and
 * opens the listening socket that the later waits rely on. downloads, total, progress and
 * guiAttached carry state from one state to the next until OnDone or OnFailed clears them.
 */
#include "update/TUpdateAgent.h"

#include <openssl/evp.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/links/UpdateLink.h"
#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAEntClientHttp.h"
#include "framework/net/TMAEntSelect.h"
#include "framework/text/CharsetConversion.h"
#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "platform/AtomicFile.h"
#include "platform/PlatformIdentity.h"
#include "platform/PlatformPath.h"
#include "update/DownloadListener.h"
#include "update/UpdateImages.h"

using namespace UpdateLink;
using S = UpdateState;
using E = UpdateEvent;

namespace {

// The check's origin, kept in event; OnQuery compares it with kEventBoot to choose the offer kind.
constexpr const char* kEventBoot = "1 BOOT";
constexpr const char* kEventPeriodic = "2 PERIODIC";
constexpr const char* kEventScheduled = "3 SCHEDULED";
constexpr const char* kEventGui = "X TUNEVOX GUI";
constexpr int kMinuteMs = 60 * 1000;

// A TMAString whose text pointer is null gives an empty std::string, not a crash in the
// std::string constructor.
std::string Str(const TMAString& s) { return s.GetString() ? s.GetString() : ""; }

std::string OrDefault(const std::string& v, const char* def) { return v.empty() ? def : v; }

// Base64 on one line: a header value must not hold a line break.
std::string Base64(const std::string& text) {
  // Four output characters per started group of three input bytes, plus room for the terminating
  // NUL that EVP_EncodeBlock writes. For 5 input bytes: 4*((5+2)/3)+1 = 9, and the call returns 8.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  // An empty result stands for failure; DownloadImages gives up the download on it.
  if (n <= 0) return std::string();
  out.resize(static_cast<size_t>(n));
  return out;
}

// "http://host/path" into host and path; false for anything else.
bool SplitUrl(const std::string& url, std::string& host, std::string& path) {
  static constexpr const char kScheme[] = "http://";
  if (url.compare(0, sizeof kScheme - 1, kScheme) != 0) return false;
  size_t start = sizeof kScheme - 1;
  size_t slash = url.find('/', start);
  if (slash == std::string::npos || slash == start) return false;
  host = url.substr(start, slash - start);
  path = url.substr(slash);
  return true;
}

// The query's whole answer.
constexpr int kQuerySeconds = 60;

}  // namespace

// Text for the log; a value outside the enumeration gives an empty string.
const char* TUpdateAgent::AnswerEndText(AnswerEnd end) {
  switch (end) {
    case AnswerEnd::kClosed: return "closed";
    case AnswerEnd::kHeaderDone: return "header";
    case AnswerEnd::kTimeout: return "no answer in time";
    case AnswerEnd::kHeaderTooLong: return "header too long";
    case AnswerEnd::kTooLarge: return "larger than allowed";
    case AnswerEnd::kTooSlow: return "too slow";
    case AnswerEnd::kRefused: return "refused";
    case AnswerEnd::kStop: return "stop";
  }
  return "";
}

TUpdateAgent::TUpdateAgent(PlatformClock& clock, PlatformStopSignal& stop)
    : clock_(clock), stop_(stop) {
  // Every accepted connection goes to link_, which adopts or closes it.
  server_.listener = &link_;
}

TUpdateAgent::~TUpdateAgent() {
  // The controller's socket is taken out of the link's read set before the agent goes away.
  ClearDownloads();
  if (link_.controller) link_.controller->RemoveFromSet(link_.readSet);
}

int TUpdateAgent::ReadUpTimerHours() {
  TMAIniFile ini(kUserIni, true);
  return SavedNumbers::kUpTimer.Read(ini);
}

void TUpdateAgent::WriteUpdateIniInt(const char* section, const char* key, int value) {
  TMAIniFile ini(kUserIni, false);
  ini.WriteInt(section, key, value);
}

// Returns -1 when any identity field is empty or UpTimer reads as 0. On success the settings are
// loaded too, so Start has everything the states need.
int TUpdateAgent::LoadIdentity() {
  const int upTimer = ReadUpTimerHours();
  {
    // A missing, zero or unusable setting is repaired in the file.
    TMAIniFile ini(kUserIni, true);
    long long stored = 0;
    if (!TMASavedNumber::Parse(ini.ReadString("Update", "UpTimer").GetString(), stored) ||
        !SavedNumbers::kUpTimer.Holds(stored))
      WriteUpdateIniInt("Update", "UpTimer", upTimer);
  }
  // The countdown runs in minutes: an UpTimer of 24 hours gives 1440.
  periodicCountdown = upTimer * 60;

  macText = PlatformIdentity::MacAddress();
  macDigits.clear();
  // The colons are dropped, so "00:11:22" gives "001122".
  for (char c : macText)
    if (c != ':') macDigits += c;

  TMAIniFile version(PlatformIdentity::kVersionFile, true);
  manufacturer = Str(version.ReadString("Version", "Manufacturer"));
  softwareVersion = Str(version.ReadString("Version", "SW"));
  hardwareVersion = Str(version.ReadString("Version", "HW"));

  if (macText.empty() || manufacturer.empty() || macDigits.empty() || softwareVersion.empty() ||
      hardwareVersion.empty() || upTimer == 0) {
    std::printf("BrisvalUpdate: identity incomplete\n");
    return -1;
  }
  LoadSettings();
  return 0;
}

void TUpdateAgent::LoadSettings() {
  // Factory settings of the agent: the default update host, the image
  // keys and the time limits.
  TMAIniFile factory(kFactoryIni, true);
  defaultHost = Str(factory.ReadString("Server", "DefaultHost"));
  keys.keyA = Str(factory.ReadString("Keys", "ImageKeyA"));
  keys.keyB = Str(factory.ReadString("Keys", "ImageKeyB"));
  limits.controllerAnswerSeconds = SavedNumbers::kControllerAnswerSeconds.Read(factory);
  limits.firstDataSeconds = SavedNumbers::kFirstDataSeconds.Read(factory);
  limits.stallSeconds = SavedNumbers::kStallSeconds.Read(factory);
  limits.downloadAttempts = SavedNumbers::kDownloadAttempts.Read(factory);
  limits.headerSeconds = SavedNumbers::kHeaderSeconds.Read(factory);
  limits.minRateBytes = SavedNumbers::kMinRateBytes.Read(factory);
  limits.rateWindowSeconds = SavedNumbers::kRateWindowSeconds.Read(factory);
  limits.settleSeconds = SavedNumbers::kSettleSeconds.Read(factory);

  TMAIniFile setup(kSetupIni, true);
  // An empty DNSName falls back to the factory default host.
  serverHost = OrDefault(Str(setup.ReadString("Update", "DNSName")), defaultHost.c_str());
  serverPort = static_cast<uint16_t>(SavedNumbers::kUpdateServerPort.Read(setup));
  country = OrDefault(Str(setup.ReadString("Update", "Country")), "Firmware");
  device = OrDefault(Str(setup.ReadString("Update", "Device")), "brisval");
  updateScript = OrDefault(Str(setup.ReadString("Update", "UpdateScript")), "update.php");
  acknowledgeScript =
      OrDefault(Str(setup.ReadString("Update", "AcknowledgeScript")), "acknowledge");
}

int TUpdateAgent::Start() {
  // Saves cut short by a kill leave their temporary files behind.
  AtomicFile::RemoveLeftovers(PlatformPath(kUserIni));
  if (LoadIdentity() != 0) return -1;
  if (!keys.Complete())
    std::printf("BrisvalUpdate: image keys missing in %s: no image will match\n", kFactoryIni);
  downloads.clear();
  event = kEventBoot;
  // Seeds the generator that OnFailed uses to choose the next retry time.
  random_.seed(static_cast<unsigned>(clock_.Time()));
  // Loopback only, so only local processes can connect as the controller.
  if (!server_.Open("127.0.0.1", listenPort)) {
    std::printf("BrisvalUpdate: cannot listen on 127.0.0.1:%u\n", listenPort);
    return -1;
  }
  // The first controller, without time limit (a stop request ends it).
  while (!link_.Connected()) {
    if (Stopping()) return -1;
    fd_set none, ready;
    FD_ZERO(&none);
    // A timeout of -1 waits without limit; each return rechecks the stop request and whether a
    // controller was adopted.
    Select(none, ready, -1);
  }
  return 0;
}

void TUpdateAgent::PrintBanner() {
  std::printf(
      "*** Brisval Update (%s) v1.7.0 -release (Normal Build - Compiled on Jul  6 2007 - "
      "18:56:23) ***\n",
      Utf8OrLatin1ToLatin1(serverHost).c_str());
  std::fflush(stdout);
}

// Resets everything one update check gathered, so the next check starts from nothing.
void TUpdateAgent::ClearDownloads() {
  downloads.clear();
  progress = 0;
  total = 0;
  guiAttached = 0;
  // A kept command must not trigger the next check's decisions.
  link_.parser.parser.ClearKept();
}

int TUpdateAgent::SendGuiMessage(uint8_t command, uint8_t argB, uint8_t argA) {
  // Returns -1 without a controller or when the write fails; the record is always kRecordSize
  // bytes.
  if (!link_.controller) return -1;
  uint8_t bytes[kRecordSize];
  MakeRecord(command, argB, argA).Encode(bytes);
  return link_.controller->Write(bytes, sizeof bytes) ? 0 : -1;
}

int TUpdateAgent::Select(const fd_set& master, fd_set& ready, long timeoutUs) {
  // Every wait serves the listening socket too, as every program's loop
  // does: each connection is accepted at once, the first one while no
  // controller is connected becomes the controller, and any other is closed
  // (BUServerListener). Left in the backlog, connections would wait there
  // until they failed, and a full backlog would keep a controller that
  // connects again from connecting.
  fd_set waited = master;
  // The listening socket is added to a copy, so the caller's set stays as given.
  server_.AddToSet(waited);
  ready = waited;
  timespec ts{};
  // Negative means no limit (null timeout). For 1500000 µs the wait gets 1 s and 500000000 ns.
  if (timeoutUs >= 0) {
    ts.tv_sec = timeoutUs / 1000000;
    ts.tv_nsec = (timeoutUs % 1000000) * 1000;
  }
  // With a wait mask set, signals are unblocked only for the wait's duration, so a stop signal
  // cannot slip in between the check and the wait.
  int rc = ::pselect(FD_SETSIZE, &ready, nullptr, nullptr, timeoutUs < 0 ? nullptr : &ts,
                     haveWaitMask_ ? &waitMask_ : nullptr);
  if (rc < 0) {
    FD_ZERO(&ready);
    // The set is made anew for each wait from the connected objects, so a
    // descriptor that fails it was closed behind its object's back: that
    // object closes, and the next wait goes without it (the controller is
    // one of the server's clients).
    const int error = errno;
    fd_set lost;
    if (TMAEntSelect::DropClosed(waited, lost, "BrisvalUpdate") > 0) server_.CloseIfLost(lost);
    // errno is restored so that WaitController can tell EINTR from other failures.
    errno = error;
  } else if (rc > 0 && server_.listening && FD_ISSET(server_.fd, &ready)) {
    // Accepts the waiting connection, then removes the listening socket from ready and from the
    // count, so callers see only their own descriptors.
    server_.OnReadable(ready);
    FD_CLR(server_.fd, &ready);
    --rc;
  }
  return rc;
}

void TUpdateAgent::Pause(int ms) {
  // Pause keeps an absolute end, so an early return from Select only shortens the next wait.
  const int64_t end = clock_.MonotonicUs() + static_cast<int64_t>(ms) * 1000;
  while (!Stopping()) {
    int64_t left = end - clock_.MonotonicUs();
    if (left <= 0) return;
    fd_set none, ready;
    FD_ZERO(&none);
    // Only the listening socket is waited on, so controller records stay unread until the next
    // WaitController.
    Select(none, ready, static_cast<long>(left));
  }
}

TUpdateAgent::WaitResult TUpdateAgent::WaitController(int64_t ms) {
  // A negative ms waits without limit, and end is unused then.
  const int64_t end = ms < 0 ? 0 : clock_.MonotonicUs() + ms * 1000;
  for (;;) {
    if (Stopping()) return WaitResult::kStop;
    long timeoutUs = -1;
    if (ms >= 0) {
      int64_t left = end - clock_.MonotonicUs();
      // Once the time is used up the wait becomes a poll (0 µs). WaitController(0) reads whatever
      // is ready and returns kTimeout.
      timeoutUs = left > 0 ? static_cast<long>(left) : 0;
    }
    fd_set master, ready;
    FD_ZERO(&master);
    // Without a controller the wait serves the listening socket alone, and
    // a controller that connects again is served from the next pass.
    TMAEntClient* const controller = link_.controller;
    if (controller) controller->AddToSet(master);
    int rc = Select(master, ready, timeoutUs);
    // A failure other than EINTR ends the wait as a timeout.
    if (rc < 0 && errno != EINTR) return WaitResult::kTimeout;
    // The server closes a client whose peer has gone before it accepts.
    bool closed = controller && !link_.controller;
    if (rc > 0 && controller && !closed) {
      // Cleared before the read, so records counts only what this read produced.
      link_.parser.last = UpdateRecordParser::Result();
      if (controller->OnReadable(ready)) {
        closed = !link_.controller;
        // Returns kRecord only when this read completed at least one record. Partial bytes keep
        // the loop waiting.
        if (!closed && link_.parser.last.records > 0) return WaitResult::kRecord;
      }
    }
    if (closed) {
      std::printf("BrisvalUpdate: controller connection closed\n");
      return WaitResult::kClosed;
    }
    // Reached after a pass without a record, whether the wait timed out or was woken for another
    // reason.
    if (ms >= 0 && clock_.MonotonicUs() >= end) return WaitResult::kTimeout;
  }
}

void TUpdateAgent::Run() {
  while (!Stopping() && state != S::UPDATE_STATE_EXIT) Step();
}

// Runs one handler and always makes one transition. A stop request skips the handler and feeds
// kStop, which leaves the decision to the transition table.
UpdateState TUpdateAgent::Step() {
  UpdateEvent e = E::kStop;
  if (!Stopping()) {
    switch (state) {
      case S::UPDATE_STATE_WAIT_NETWORK: e = OnWaitNetwork(); break;
      case S::UPDATE_STATE_PERIODIC: e = OnPeriodic(); break;
      case S::UPDATE_STATE_QUERY: e = OnQuery(); break;
      case S::UPDATE_STATE_LOCAL: e = OnLocal(); break;
      case S::UPDATE_STATE_DOWNLOAD: e = OnDownload(); break;
      case S::UPDATE_STATE_VERIFY: e = OnVerify(); break;
      case S::UPDATE_STATE_FLASH: e = OnFlash(); break;
      case S::UPDATE_STATE_DONE: e = OnDone(); break;
      case S::UPDATE_STATE_FAILED: e = OnFailed(); break;
      case S::UPDATE_STATE_SCHEDULED: e = OnScheduled(); break;
      case S::UPDATE_STATE_EXIT: e = E::kStop; break;
    }
  }
  UpdateState next = UpdateTransition(state, e);
  std::printf("BrisvalUpdate: %s --%s--> %s\n", ToString(state), ToString(e), ToString(next));
  std::fflush(stdout);
  state = next;
  return state;
}

UpdateEvent TUpdateAgent::OnWaitNetwork() {
  // Waits in 10-second steps until the network is up or the controller asks for a check, whichever
  // comes first.
  while (!Online() && KeptCommand() != BV_IPC_UPDATE_TYPE_CHECK_REQ) {
    if (WaitController(10 * 1000) == WaitResult::kStop) return E::kStop;
  }
  // The setup file may have changed while the network was down, so the server settings are read
  // again.
  LoadSettings();
  Pause(limits.settleSeconds * 1000);
  if (Stopping()) return E::kStop;
  if (KeptCommand() == BV_IPC_UPDATE_TYPE_CHECK_REQ) {
    guiAttached = 1;
    // A check request attaches the controller, and its value selects the USB key or the server.
    return KeptValue() == kCheckUsbKey ? E::kCheckUsbKey : E::kCheckServer;
  }
  event = kEventBoot;
  return E::kNetworkUp;
}

UpdateEvent TUpdateAgent::OnPeriodic() {
  event = kEventPeriodic;
  for (;;) {
    // At or below zero: a count that skipped zero must not wait for ever.
    if (periodicCountdown <= 0) break;
    // A check request for anything but the server goes straight to the USB key. A server request
    // leaves the loop and is handled below.
    if (KeptCommand() == BV_IPC_UPDATE_TYPE_CHECK_REQ) {
      if (KeptValue() != kCheckServer) {
        guiAttached = 1;
        return E::kCheckUsbKey;
      }
      break;
    }
    // Decremented before the wait, so a countdown of 1 ends after a single wait.
    --periodicCountdown;
    // Every return counts as one minute, also one that a record caused.
    if (WaitController(kMinuteMs) == WaitResult::kStop) return E::kStop;
  }
  // The controller counts as attached only for a check it asked for.
  guiAttached = 0;
  if (KeptValue() == kCheckServer) {
    guiAttached = 1;
    event = kEventGui;
    return E::kCheckServer;
  }
  return E::kCountdownDue;
}

UpdateEvent TUpdateAgent::OnQuery() {
  // A 304 answer returns 1, which is not an error; with nothing added to downloads it leads to
  // "nothing to do" below, unless a delay or pending countdown is set.
  int r = QueryUpdateServer();
  imageSource = kSourceServer;
  if (r < 0) {
    if (guiAttached) SendGuiMessage(BV_IPC_UPDATE_TYPE_STATUS, kStatusFailed, 0);
    return E::kQueryFailed;
  }
  if (!guiAttached && !downloads.empty()) {
    // The offer tells the controller whether the check came from boot.
    const uint8_t offer = event == kEventBoot ? kOfferAtBoot : kOfferLater;
    if (SendGuiMessage(BV_IPC_UPDATE_TYPE_OFFER, offer, 0) != 0) return E::kSendFailed;
    // One deadline covers the whole offer exchange. Later waits get only what remains, in
    // milliseconds, e.g. 30 s left gives 30000.
    const int64_t end = clock_.MonotonicUs() + int64_t{limits.controllerAnswerSeconds} * 1000000;
    for (;;) {
      const uint8_t cmd = KeptCommand(), value = KeptValue();
      if (cmd == BV_IPC_UPDATE_TYPE_OFFER_RES || value == 2 ||
          cmd == BV_IPC_UPDATE_TYPE_CHECK_REQ) {
        if (cmd == BV_IPC_UPDATE_TYPE_OFFER_RES && value == kOfferDeclined)
          return E::kOfferDeclined;
        // Accepting a boot-time offer attaches the controller, and so does a check request. Other
        // answers leave the update silent.
        if (cmd == BV_IPC_UPDATE_TYPE_OFFER_RES && event == kEventBoot) guiAttached = 1;
        if (cmd == BV_IPC_UPDATE_TYPE_CHECK_REQ) guiAttached = 1;
        break;
      }
      int64_t left = (end - clock_.MonotonicUs()) / 1000;
      if (left <= 0) return E::kNoAnswer;
      WaitResult w = WaitController(left);
      if (w == WaitResult::kStop) return E::kStop;
      if (w == WaitResult::kClosed)
        return E::kSendFailed;  // the controller is gone: this check fails
      if (w == WaitResult::kTimeout) return E::kNoAnswer;
      if (KeptCommand() == BV_IPC_UPDATE_TYPE_OFFER_RES && KeptValue() == kOfferDeclined) {
        // One more chance: a check request within a minute, else
        // the offer once more.
        if (WaitController(kMinuteMs) == WaitResult::kStop) return E::kStop;
        if (KeptCommand() != BV_IPC_UPDATE_TYPE_CHECK_REQ &&
            SendGuiMessage(BV_IPC_UPDATE_TYPE_OFFER, offer, 0) != 0)
          return E::kSendFailed;
      }
    }
  }
  // A delay from the server's document postpones the update to OnScheduled, and the attached
  // controller is told there is nothing now.
  if (delayCountdown > 0) {
    if (guiAttached) {
      guiAttached = 0;
      if (SendGuiMessage(BV_IPC_UPDATE_TYPE_STATUS, kStatusNothing, 0) != 0) return E::kSendFailed;
    }
    return E::kDelayScheduled;
  }
  if (pendingCountdown > 0) return E::kUpdateDue;  // the download waits for the pending countdown
  if (downloads.empty()) {
    if (guiAttached && SendGuiMessage(BV_IPC_UPDATE_TYPE_STATUS, kStatusNothing, 0) != 0)
      return E::kSendFailed;
    return E::kNothingToDo;
  }
  return E::kUpdateDue;
}

// Returns kCancelled or kReadyConfirmed once a CONFIRM record is kept, and kNoAnswer when
// controllerAnswerSeconds pass first. Records of any other command are waited past.
UpdateEvent TUpdateAgent::WaitConfirmation() {
  const int64_t end = clock_.MonotonicUs() + int64_t{limits.controllerAnswerSeconds} * 1000000;
  for (;;) {
    if (KeptCommand() == BV_IPC_UPDATE_TYPE_CONFIRM)
      return KeptValue() == kConfirmCancel ? E::kCancelled : E::kReadyConfirmed;
    int64_t left = (end - clock_.MonotonicUs()) / 1000;
    if (left <= 0) return E::kNoAnswer;
    // A closed connection leaves the wait to its limit: the controller
    // may come back and confirm.
    WaitResult w = WaitController(left);
    if (w == WaitResult::kStop) return E::kStop;
  }
}

UpdateEvent TUpdateAgent::OnLocal() {
  FirmwareVersion running;
  // Whether either image could not be taken (the key unreadable, a chosen
  // image without its digest file, too large or not matching): the other
  // image's pass must not turn that into "nothing to do".
  bool refused = false;
  if (!ParseFirmwareVersion(softwareVersion.c_str(), running)) {
    std::printf("BrisvalUpdate: running version '%s' is not a.b.c\n",
                Utf8OrLatin1ToLatin1(softwareVersion).c_str());
    refused = true;
  } else {
    for (const char* prefix : {kKernelImagePrefix, kRamdiskImagePrefix}) {
      std::string name;
      // 1 means no image with this prefix, 0 means one was chosen into name, and anything else
      // means the key could not be used for it.
      const int found = FindLocalImage(kUsbKey, prefix, running, name);
      if (found == 1) continue;
      if (found != 0) {
        std::printf("BrisvalUpdate: USB key: no %s image can be taken\n", prefix);
        refused = true;
        continue;
      }
      DownloadEntry entry;
      entry.url = name;
      if (ReadLocalImage(std::string(kUsbKey) + name, entry.content, keys) == 0) {
        std::printf("BrisvalUpdate: USB key image %s matches its digest\n", name.c_str());
        total += static_cast<int64_t>(entry.content.size());
        downloads.push_back(std::move(entry));
      } else {
        // errno is saved before printf can change it; EFBIG and EBADMSG get short names in the
        // log.
        const int error = errno;
        std::printf("BrisvalUpdate: USB key image %s refused (%s)\n", name.c_str(),
                    error == EFBIG     ? "size"
                    : error == EBADMSG ? "digest"
                                       : std::strerror(error));
        refused = true;
      }
    }
  }
  imageSource = kSourceUsbKey;
  if (!downloads.empty()) {
    // A check without an attached controller goes on without waiting for a confirmation.
    if (!guiAttached) return E::kReadyConfirmed;
    if (SendGuiMessage(BV_IPC_UPDATE_TYPE_STATUS, kStatusReady, 0) != 0) return E::kSendFailed;
    return WaitConfirmation();
  }
  // Only when nothing was refused does an empty result mean "nothing to do". Otherwise the check
  // fails.
  if (!refused) {
    if (guiAttached && SendGuiMessage(BV_IPC_UPDATE_TYPE_STATUS, kStatusNothing, 0) != 0)
      return E::kSendFailed;
    return E::kNothingToDo;
  }
  if (guiAttached) SendGuiMessage(BV_IPC_UPDATE_TYPE_STATUS, kStatusFailed, 0);
  return E::kLocalError;
}

UpdateEvent TUpdateAgent::OnDownload() {
  // The pending countdown runs in minutes through Pause, which does not read controller records.
  while (pendingCountdown > 0) {
    Pause(kMinuteMs);
    if (Stopping()) return E::kStop;
    --pendingCountdown;
  }
  if (DownloadImages() != 0) {
    if (Stopping()) return E::kStop;
    if (guiAttached) SendGuiMessage(BV_IPC_UPDATE_TYPE_STATUS, kStatusFailed, 0);
    return E::kDownloadFailed;
  }
  // Reports 100% when the byte count never reached it, e.g. when every entry was already verified
  // and nothing was fetched.
  if (guiAttached && progress < 100) {
    progress = 100;
    if (SendGuiMessage(BV_IPC_UPDATE_TYPE_PROGRESS, kProgressDownload, 100) != 0)
      return E::kSendFailed;
  }
  progress = 0;
  return E::kDownloaded;
}

UpdateEvent TUpdateAgent::OnVerify() {
  // Below zero: no image had its digest file. Above zero: a digest did not match. Zero: all images
  // match.
  int r = VerifyImages(downloads, keys);
  if (r < 0) {
    std::printf("BrisvalUpdate: no image with its digest file\n");
    // The controller waits for the end of the check it asked for.
    if (guiAttached) SendGuiMessage(BV_IPC_UPDATE_TYPE_STATUS, kStatusFailed, kStatusDetailNone);
    return E::kNoImages;
  }
  if (r > 0) {
    std::printf("BrisvalUpdate: an image does not match its digest: nothing is written\n");
    if (guiAttached) SendGuiMessage(BV_IPC_UPDATE_TYPE_STATUS, kStatusFailed, kStatusDetailDigest);
    return E::kDigestMismatch;
  }
  // The ready status is sent whether or not guiAttached is set, and a failed send ends the check.
  // The confirmation wait follows.
  if (SendGuiMessage(BV_IPC_UPDATE_TYPE_STATUS, kStatusReady, 0) != 0) return E::kSendFailed;
  return WaitConfirmation();
}

UpdateEvent TUpdateAgent::OnFlash() {
  if (FlashImages(imageSource) != 0) {
    // The failure record carries the image source in its last byte. The one-second pause happens
    // before the failed state.
    SendGuiMessage(BV_IPC_UPDATE_TYPE_FLASH_RES, kFlashFailed, static_cast<uint8_t>(imageSource));
    Pause(1000);
    return E::kFlashFailed;
  }
  if (SendGuiMessage(BV_IPC_UPDATE_TYPE_FLASH_RES, kFlashWritten, 0) != 0) return E::kSendFailed;
  return E::kFlashed;
}

UpdateEvent TUpdateAgent::OnDone() {
  ClearDownloads();
  // After a successful update the next periodic check waits for the full UpTimer again, read fresh
  // from the file.
  periodicCountdown = ReadUpTimerHours() * 60;
  return E::kCleanedUp;
}

UpdateEvent TUpdateAgent::OnFailed() {
  ClearDownloads();
  // A retry time between 1380 and 1499 minutes.
  int m = 1380 + static_cast<int>(random_() % 120);
  // The shorter wait wins: with 600 minutes left the countdown stays 600, and with 0 or less it
  // takes m.
  if (m < periodicCountdown || periodicCountdown <= 0) periodicCountdown = m;
  return E::kCleanedUp;
}

UpdateEvent TUpdateAgent::OnScheduled() {
  // Counts down one minute per wait. Any record with a non-zero kept command ends the delay at
  // once.
  while (delayCountdown > 0) {
    --delayCountdown;
    WaitResult w = WaitController(kMinuteMs);
    if (w == WaitResult::kStop) return E::kStop;
    if (w == WaitResult::kRecord && KeptCommand() != 0) {
      delayCountdown = 0;
      return E::kDelayInterrupted;
    }
  }
  event = kEventScheduled;
  return E::kCountdownDue;
}

// Returns -1 when offline, on no valid answer or a status other than 200 or 304, 1 for 304, and 0
// after applying a command from a 200.
int TUpdateAgent::QueryUpdateServer() {
  if (!Online()) return -1;
  // For example "mac=00:11:22:33:44:55&softwareVersion=1.2.3&rescueBoot=0"; the values are sent as
  // they are, without URL encoding.
  const std::string body = "mac=" + macText + "&softwareVersion=" + softwareVersion +
                           "&rescueBoot=" + std::to_string(rescueBoot);
  // With the defaults this is "/Firmware/brisval/update.php".
  const std::string path = "/" + country + "/" + device + "/" + updateScript;
  std::unique_ptr<TMAEntClientHttp> http;
  bool ok = false;
  // At most two attempts, a second apart; a failed Post only moves on to the next one.
  for (int attempt = 0; attempt < 2 && !ok && !Stopping(); ++attempt) {
    if (attempt > 0) Pause(1000);
    http.reset(new TMAEntClientHttp());
    if (!http->Post(serverHost.c_str(), serverHost.c_str(), serverPort, path.c_str(), body.c_str(),
                    ""))
      continue;
    // The answer is a short document: its header within headerSeconds, all
    // of it within a minute and kMaxCommandDocument bytes.
    AnswerWatch watch;
    watch.totalSeconds = kQuerySeconds;
    watch.maxContent = kMaxCommandDocument;
    TMAEntClientHttp* answer = http.get();
    // Counts the bytes kept in the client's own content buffer.
    watch.received = [answer] { return static_cast<long long>(answer->content.GetLength()); };
    const AnswerEnd end = ServeAnswer(*http, watch);
    http->Close();
    const int announced = http->GetHeaderInt("Content-Length", -1);
    // The answer counts only when the server closed after a whole header. If a length was
    // announced, the content must match it, except for a 304.
    ok = end == AnswerEnd::kClosed && http->headerDone &&
         (announced < 0 || http->GetStatus(0) == 304 || http->content.GetLength() == announced);
    if (end != AnswerEnd::kClosed && end != AnswerEnd::kStop)
      std::printf("BrisvalUpdate: update server answer refused (%s)\n", AnswerEndText(end));
  }
  if (!ok) {
    std::printf("BrisvalUpdate: update server %s:%u did not answer\n",
                Utf8OrLatin1ToLatin1(serverHost).c_str(), serverPort);
    return -1;
  }
  // The status of the reply is that of its status line; a "304" or "200"
  // elsewhere in the header (a date, a length) says nothing.
  const int status = http->GetStatus(0);
  std::printf("BrisvalUpdate: update server answered %d\n", status);
  if (status == 304) return 1;
  if (status != 200) return -1;
  // The server may describe the update itself; without a document of its
  // own the built-in one names the images on the default update host.
  UpdateCommand command;
  // A body that does not parse as a command falls back to the built-in document naming the images
  // on the default host.
  if (!ParseUpdateCommand(http->content.GetString(), static_cast<size_t>(http->content.GetLength()),
                          command)) {
    std::string doc = BuiltInCommandDocument(defaultHost);
    ParseUpdateCommand(doc.data(), doc.size(), command);
  }
  ApplyCommand(command);
  return 0;
}

// Moves the entries into downloads. Only the parameters the document sets overwrite the agent's
// values.
void TUpdateAgent::ApplyCommand(UpdateCommand& command) {
  for (DownloadEntry& e : command.downloads) downloads.push_back(std::move(e));
  const UpdateParameters& p = command.parameters;
  if (p.hasDownloadLogin) downloadLogin = p.downloadLogin;
  if (p.hasUpTimer) {
    WriteUpdateIniInt("Update", "UpTimer", p.upTimerHours);
    // The new period is saved in the user file and restarts the countdown in minutes: 12 hours
    // gives 720.
    periodicCountdown = p.upTimerHours * 60;
  }
  if (p.hasPendingTimer) pendingCountdown = p.pendingMinutes;
  // The delay is given in hours and counted in minutes, so 2 gives 120.
  if (p.hasDelay) delayCountdown = p.delayHours * 60;
}

// For a total of 2000 bytes, 500 bytes downloaded gives 25. A message goes out only when the
// whole-number percentage changes.
void TUpdateAgent::OnDownloadBytes(size_t n) {
  downloaded_ += static_cast<int64_t>(n);
  if (total <= 0 || progress >= 100) return;
  // From the byte count, so a guarded division and no drift.
  const float before = progress;
  progress = static_cast<float>(downloaded_ >= total ? 100 : downloaded_ * 100 / total);
  if (static_cast<int>(progress) == static_cast<int>(before)) return;
  if (!guiAttached) {
    // A check request during a silent download attaches the controller.
    WaitController(0);
    if (KeptCommand() == BV_IPC_UPDATE_TYPE_CHECK_REQ) guiAttached = 1;
  }
  if (guiAttached)
    SendGuiMessage(BV_IPC_UPDATE_TYPE_PROGRESS, kProgressDownload, static_cast<uint8_t>(progress));
}

// Serves one HTTP answer until the peer closes. It returns early on stop, refusal, size limit,
// header limit, timeout, slow rate, or (with headerOnly) the end of the header.
TUpdateAgent::AnswerEnd TUpdateAgent::ServeAnswer(TMAEntClientHttp& http,
                                                  const AnswerWatch& watch) {
  const int64_t second = 1000000;
  const int64_t start = clock_.MonotonicUs();
  int64_t lastByte = start;
  int64_t windowStart = -1;
  long long windowBase = 0;
  // Counts header and content bytes together, so header bytes also count as activity for the stall
  // timer.
  long long seen = 0;  // header and content bytes so far
  while (http.connected) {
    if (Stopping()) return AnswerEnd::kStop;
    if (watch.refused && watch.refused()) return AnswerEnd::kRefused;
    const int64_t now = clock_.MonotonicUs();
    const long long received = watch.received ? watch.received() : 0;
    if (watch.maxContent >= 0 && received > watch.maxContent) return AnswerEnd::kTooLarge;
    int64_t deadline;
    int64_t wake;
    if (!http.headerDone) {
      // A header that never ends holds neither the wait nor the memory.
      if (static_cast<size_t>(http.header.GetLength()) > kMaxHeaderBytes)
        return AnswerEnd::kHeaderTooLong;
      deadline = start + int64_t{limits.headerSeconds} * second;
      // Until the first byte arrives, the shorter firstDataSeconds limit applies as well.
      if (http.header.GetLength() == 0)
        deadline = std::min(deadline, start + int64_t{limits.firstDataSeconds} * second);
      wake = deadline;
    } else {
      if (watch.headerOnly) return AnswerEnd::kHeaderDone;
      // After the header, the deadline moves with each new byte: no byte within stallSeconds ends
      // the answer.
      deadline = lastByte + int64_t{limits.stallSeconds} * second;
      wake = deadline;
      if (watch.rated) {
        // A drip that never stalls still has to deliver: so many bytes in
        // each window, or the answer is given up.
        const int64_t window = int64_t{limits.rateWindowSeconds} * second;
        if (windowStart < 0) {
          windowStart = now;
          windowBase = received;
        } else if (now - windowStart >= window) {
          // With minRateBytes 1000 and a 10-second window, each window must bring at least 10000
          // new bytes.
          if (received - windowBase < int64_t{limits.minRateBytes} * limits.rateWindowSeconds)
            return AnswerEnd::kTooSlow;
          windowStart = now;
          windowBase = received;
        }
        wake = std::min(wake, windowStart + window);
      }
    }
    if (watch.totalSeconds > 0) {
      // totalSeconds caps every other deadline from the start of the answer.
      deadline = std::min(deadline, start + int64_t{watch.totalSeconds} * second);
      wake = std::min(wake, deadline);
    }
    if (now >= deadline) return AnswerEnd::kTimeout;
    fd_set master, ready;
    FD_ZERO(&master);
    http.AddToSet(master);
    // The wait ends at the nearest of the deadline and the rate-window end, and never goes below
    // zero.
    if (Select(master, ready, static_cast<long>(std::max<int64_t>(wake - now, 0))) > 0) {
      http.OnReadable(ready);
      const long long after = watch.received ? watch.received() : 0;
      // Only growth in the byte count resets lastByte; a wake with no new data does not.
      const long long total = http.header.GetLength() + after;
      if (total != seen) {
        seen = total;
        lastByte = clock_.MonotonicUs();
      }
    }
  }
  return AnswerEnd::kClosed;
}

// Fetches one entry. With sizeOnly it reads only the header and adds the announced length to
// total; otherwise it fills entry.content. Returns true only for a complete, accepted reply.
bool TUpdateAgent::FetchFile(DownloadEntry& entry, bool sizeOnly, const std::string& extraHeaders) {
  // The URL comes from the server's document: the log gets it without its
  // control bytes, so that it cannot write lines of its own.
  const std::string shownUrl = Utf8OrLatin1ToLatin1(entry.url);
  std::string host, path;
  if (!SplitUrl(entry.url, host, path)) {
    std::printf("BrisvalUpdate: not an http URL: %s\n", shownUrl.c_str());
    return false;
  }
  // An image no larger than its partition takes, a digest file no larger
  // than a digest line: nothing larger is ever asked for or kept.
  const size_t limit = DownloadLimit(entry.url);
  for (int attempt = 0; attempt < limits.downloadAttempts; ++attempt) {
    if (Stopping()) return false;
    if (attempt > 0) Pause(1000);
    TMAEntClientHttp http;
    // The client keeps no content of its own: the bytes go only to the listener's target.
    http.keepContent = 0;
    DownloadListener listener(http);
    http.listener = &listener;
    listener.maxLength = static_cast<long long>(limit);
    listener.Begin(sizeOnly ? nullptr : &entry.content);
    if (!sizeOnly) listener.onBytes = [this](size_t n) { OnDownloadBytes(n); };
    // A connection that fails twice, a second apart, ends the fetch without using the remaining
    // attempts.
    if (!http.Get(host.c_str(), host.c_str(), serverPort, path.c_str(), extraHeaders.c_str())) {
      Pause(1000);
      if (!http.Get(host.c_str(), host.c_str(), serverPort, path.c_str(), extraHeaders.c_str())) {
        std::printf("BrisvalUpdate: cannot connect to %s:%u\n", Utf8OrLatin1ToLatin1(host).c_str(),
                    serverPort);
        return false;
      }
    }
    AnswerWatch watch;
    watch.headerOnly = sizeOnly;
    watch.rated = true;
    watch.received = [&listener] { return listener.received; };
    watch.refused = [&listener] { return !listener.ok; };
    const AnswerEnd end = ServeAnswer(http, watch);
    http.Close();
    if (end == AnswerEnd::kStop) return false;
    // A refusal for size returns at once, since asking again gives the same length.
    if (listener.tooLarge) {
      // The same file will not be smaller when asked again.
      std::printf("BrisvalUpdate: %s refused: %lld bytes, at most %zu\n", shownUrl.c_str(),
                  listener.contentLength, limit);
      entry.content.clear();
      return false;
    }
    // A wrong status or an unusable length is retried in the next attempt.
    if (!listener.ok) {
      std::printf("BrisvalUpdate: %s refused (status %d)\n", shownUrl.c_str(), http.GetStatus(0));
      continue;
    }
    // Any other early end, such as a stall or slow rate, drops the partial content and retries.
    if (end != AnswerEnd::kClosed && end != AnswerEnd::kHeaderDone) {
      std::printf("BrisvalUpdate: %s: %s\n", shownUrl.c_str(), AnswerEndText(end));
      entry.content.clear();
      continue;
    }
    // The size pass succeeds once the header was accepted; a reply closed before its header gets
    // another attempt.
    if (sizeOnly) {
      if (!listener.headerPending) {
        total += listener.contentLength;
        entry.content.clear();
        return true;
      }
      continue;
    }
    // Content counts as complete only when exactly the announced length arrived.
    if (!listener.headerPending && listener.received == listener.contentLength) return true;
    std::printf("BrisvalUpdate: %s ended after %lld of %lld bytes\n", shownUrl.c_str(),
                listener.received, listener.contentLength);
    entry.content.clear();
  }
  return false;
}

// The first pass asks only for sizes, so total is known before any progress is reported; the
// second pass fetches the content. Already verified entries are skipped in both passes.
int TUpdateAgent::DownloadImages() {
  if (!Online()) return -1;
  std::string extra = "Content-Type: application/x-www-form-urlencoded\r\n";
  if (!downloadLogin.empty()) {
    std::string encoded = Base64(downloadLogin);
    if (encoded.empty()) return -1;
    // The login is sent as HTTP Basic authorization; an encoding failure ends the download.
    extra += "Authorization: Basic " + encoded + "\r\n";
  }
  for (DownloadEntry& e : downloads)
    if (!e.verified && !FetchFile(e, true, extra)) return -1;
  // Reset between the passes, so progress counts only content bytes.
  downloaded_ = 0;
  for (DownloadEntry& e : downloads)
    if (!e.verified && !FetchFile(e, false, extra)) return -1;
  return 0;
}

// Writes the entries to their partitions in order. Returns -1 on an entry without a partition or
// on a second write failure. One retry is allowed for the whole set, not one per image.
int TUpdateAgent::FlashImages(int source) {
  // Progress records are best effort: a controller that cannot be told
  // never stops a write half-way.
  ImageFlasher flasher([this](int percent) {
    SendGuiMessage(BV_IPC_UPDATE_TYPE_PROGRESS, kProgressWrite, static_cast<uint8_t>(percent));
  });
  // The progress base is what will be written: the images, not their
  // digest files, so that the last piece reports 100.
  auto willWrite = [source](const DownloadEntry& e) {
    // From the server, only verified entries are images to write; from the USB key, every entry is
    // an image.
    return source != kSourceServer || e.verified;
  };
  flasher.total = 0;
  for (const DownloadEntry& e : downloads)
    if (willWrite(e)) flasher.total += static_cast<int64_t>(e.content.size());
  flasher.progress = 0;
  bool retried = false;
  for (DownloadEntry& e : downloads) {
    if (!willWrite(e)) continue;
    const char* partition =
        source == kSourceServer ? PartitionForServerImage(e.url) : PartitionForLocalImage(e.url);
    // An entry whose name maps to no partition stops the write before any of its bytes are
    // written.
    if (!partition) return -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(e.content.data());
    std::printf("BrisvalUpdate: writing %zu bytes to %s\n", e.content.size(), partition);
    std::fflush(stdout);
    const float before = flasher.progress;
    const int64_t doneBefore = flasher.done;
    while (flasher.FlashImage(partition, bytes, e.content.size()) != 0) {
      std::printf("BrisvalUpdate: writing %s failed\n", partition);
      if (retried) return -1;
      retried = true;
      // Progress goes back to where this image started, so the retry does not count its bytes
      // twice.
      flasher.progress = before;
      flasher.done = doneBefore;
      Pause(1000);
    }
  }
  return 0;
}
