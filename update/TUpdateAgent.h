#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "framework/links/UpdateLink.h"
#include "framework/net/TMAEntServer.h"
#include "framework/text/SavedNumbers.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformStopSignals.h"
#include "update/BUServerListener.h"
#include "update/UpdateCommand.h"
#include "update/UpdateDigest.h"
#include "update/UpdateStateMachine.h"

// TUpdateAgent: the firmware update agent. It waits for the controller on
// the update link, asks the update server whether new firmware is due (when
// the network comes up, periodically, after a delay the server asked for,
// or when the controller asks), downloads the images or takes them from the
// USB key, checks their digests, writes them to the kernel and ramdisk
// partitions and reports each step to the controller.
//
// Its loop is a state machine (UpdateStateMachine.h): each pass runs the
// current state's handler, which waits and works and reports one event;
// UpdateTransition gives the next state. Every wait serves the listening
// socket (each connection is accepted at once, and closed unless it is the
// controller's) and, where the state reads it, the controller's
// connection; it watches the stop flag and has a time limit, except the
// waits for the network and for the periodic countdown, which wait as long
// as there is nothing to do. Minute countdowns count on the loop's own timed waits, so
// no signal handler shares state with the loop but the stop flag.
//
// Threading: one thread. The stop flag is written by the SIGTERM/SIGINT
// handler and only read here.
class TMAEntClientHttp;

class TUpdateAgent {
 public:
  // Time limits of the waits that the controller or a server could stretch
  // for ever. Read from the factory settings (bounds and defaults:
  // SavedNumbers).
  struct Limits {
    // Offer answer, confirmation.
    int controllerAnswerSeconds = SavedNumbers::kControllerAnswerSeconds.byDefault;
    // A download's first reply bytes.
    int firstDataSeconds = SavedNumbers::kFirstDataSeconds.byDefault;
    // A download that stops sending.
    int stallSeconds = SavedNumbers::kStallSeconds.byDefault;
    // Requests of one file.
    int downloadAttempts = SavedNumbers::kDownloadAttempts.byDefault;
    // Pause after the network came up.
    int settleSeconds = SavedNumbers::kSettleSeconds.byDefault;
    // An answer's whole header.
    int headerSeconds = SavedNumbers::kHeaderSeconds.byDefault;
    // A download's bytes per second, at least, over each window of
    // rateWindowSeconds.
    int minRateBytes = SavedNumbers::kMinRateBytes.byDefault;
    int rateWindowSeconds = SavedNumbers::kRateWindowSeconds.byDefault;
  };

  // The longest answer header taken, and the largest command document.
  static constexpr size_t kMaxHeaderBytes = 16384;
  static constexpr long long kMaxCommandDocument = 65536;

  static constexpr const char* kUserIni = "/root/data/sav/BrisvalUpdate.ini";
  static constexpr const char* kFactoryIni = "/root/data/conf/BrisvalUpdate.ini";
  static constexpr const char* kSetupIni = "/root/data/sav/BrisvalSetup.ini";
  static constexpr const char* kUsbKey = "/mnt/";
  static constexpr int kDefaultUpTimerHours = SavedNumbers::kUpTimer.byDefault;
  static constexpr uint16_t kDefaultServerPort = SavedNumbers::kUpdateServerPort.byDefault;

  TUpdateAgent(PlatformClock& clock, PlatformStopSignal& stop);
  virtual ~TUpdateAgent();
  TUpdateAgent(const TUpdateAgent&) = delete;
  TUpdateAgent& operator=(const TUpdateAgent&) = delete;

  // Identity, settings, the listening socket and the first controller.
  // 0 on success, -1 on failure.
  int Start();
  int LoadIdentity();
  void LoadSettings();
  void PrintBanner();
  // Runs states until the stop flag is set or the state is EXIT.
  void Run();
  // One state's pass and its transition; the new state.
  UpdateState Step();
  void ClearDownloads();

  // Writes one record to the controller; 0 sent, -1 not.
  int SendGuiMessage(uint8_t command, uint8_t argB, uint8_t argA);

  // The signal mask of the agent's waits. main keeps SIGTERM and SIGINT
  // blocked outside the waits and gives here the mask with them open, so a
  // stop request arriving between the test of the stop flag and the wait
  // still ends that wait at once instead of after its time-out.
  void SetWaitMask(const sigset_t& mask) {
    waitMask_ = mask;
    haveWaitMask_ = true;
  }

  UpdateState state = UpdateState::UPDATE_STATE_EXIT;
  // The port the update link is served on (a test takes a free one).
  uint16_t listenPort = UpdateLink::kPort;

  // The members below are the agent's working data; tests read them.
  std::vector<DownloadEntry> downloads;
  int64_t total = 0;
  float progress = 0;
  std::string downloadLogin;  // a secret: never printed
  int periodicCountdown = 0;  // minutes
  int pendingCountdown = 0;   // minutes
  int delayCountdown = 0;     // minutes
  std::string macText, manufacturer, macDigits, softwareVersion, hardwareVersion;
  std::string event;
  int rescueBoot = 0;
  int guiAttached = 0;
  int imageSource = 0;  // 1 update server, 2 USB key
  std::string serverHost, defaultHost;
  uint16_t serverPort = kDefaultServerPort;
  std::string country, device, updateScript, acknowledgeScript;
  DigestKeys keys;
  Limits limits;

 protected:
  // Waits up to ms milliseconds (or until the stop flag), serving nothing.
  virtual void Pause(int ms);

 private:
  enum class WaitResult { kRecord, kTimeout, kClosed, kStop };

  // How one HTTP answer ended (ServeAnswer).
  enum class AnswerEnd {
    kClosed,
    kHeaderDone,
    kTimeout,
    kHeaderTooLong,
    kTooLarge,
    kTooSlow,
    kRefused,
    kStop
  };
  struct AnswerWatch {
    bool headerOnly = false;    // ends once the header is whole
    bool rated = false;         // the minimum rate applies to the content
    long long maxContent = -1;  // content bytes taken at most (-1: the caller's listener decides)
    int totalSeconds = 0;       // the whole answer (0: no limit beyond the others)
    std::function<long long()> received;  // content bytes so far
    std::function<bool()> refused;        // the listener refused the answer
  };
  // Serves one HTTP answer on its own until the server closes, the header
  // is whole (headerOnly), a limit is hit or a stop is asked. Limits: the
  // first bytes within firstDataSeconds, the whole header within
  // headerSeconds and kMaxHeaderBytes, then no pause above stallSeconds,
  // the content within maxContent and, when rated, at least minRateBytes a
  // second over each rateWindowSeconds.
  AnswerEnd ServeAnswer(TMAEntClientHttp& http, const AnswerWatch& watch);
  static const char* AnswerEndText(AnswerEnd end);

  // select over master (copied into ready) with the wait mask; a failed
  // wait (a signal) leaves ready empty. timeoutUs < 0: no limit.
  int Select(const fd_set& master, fd_set& ready, long timeoutUs);

  // Waits for records of the controller: kRecord when a chunk held whole
  // records, kClosed when the controller's connection closed, kTimeout
  // after ms (negative: no limit), kStop on a stop request.
  WaitResult WaitController(int64_t ms);
  bool Stopping() const { return stop_.Requested(); }
  bool Online() const { return link_.parser.parser.Online(); }
  uint8_t KeptCommand() const { return link_.parser.parser.KeptCommand(); }
  uint8_t KeptValue() const { return link_.parser.parser.KeptValue(); }

  UpdateEvent OnWaitNetwork();
  UpdateEvent OnPeriodic();
  UpdateEvent OnQuery();
  UpdateEvent OnLocal();
  UpdateEvent OnDownload();
  UpdateEvent OnVerify();
  UpdateEvent OnFlash();
  UpdateEvent OnDone();
  UpdateEvent OnFailed();
  UpdateEvent OnScheduled();

  // The controller's go-ahead after STATUS ready: kReadyConfirmed,
  // kCancelled, kNoAnswer or kStop.
  UpdateEvent WaitConfirmation();
  int QueryUpdateServer();
  void ApplyCommand(UpdateCommand& command);
  int DownloadImages();
  bool FetchFile(DownloadEntry& entry, bool sizeOnly, const std::string& extraHeaders);
  void OnDownloadBytes(size_t n);
  int FlashImages(int source);
  void WriteUpdateIniInt(const char* section, const char* key, int value);
  int ReadUpTimerHours();

  PlatformClock& clock_;
  PlatformStopSignal& stop_;
  TMAEntServer server_;
  BUServerListener link_;
  std::minstd_rand random_;
  int64_t downloaded_ = 0;  // content bytes of this download pass
  sigset_t waitMask_;
  bool haveWaitMask_ = false;
};
