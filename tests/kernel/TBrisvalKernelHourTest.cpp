/*
 * End-to-end tests of the clock screen's alarms and menu and of the controller's idle timers, run
 * on a whole TBrisvalKernelMain with a FakeClock inside a ControllerSandbox. The fixture puts a
 * LinkCapture on the display, audio and cache clients, so the test is the peer of each link and
 * reads back every frame sent. A test calls Start, writes the alarms file with times relative to
 * the clock, enters the clock screen with the Home key so the file is read, then moves time with
 * Wait and checks alarm states, screens and the frames that went out.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "ControllerSandbox.h"
#include "KernelTestSupport.h"
#include "framework/links/AudioLink.h"
#include "framework/links/CacheLink.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelEconomy.h"
#include "kernel/TBrisvalKernelHour.h"
#include "kernel/TBrisvalKernelMain.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/TBrisvalKernelPower.h"
#include "kernel/browse/TBrisvalKernelBrowser.h"
#include "kernel/settings/TBrisvalKernelConfig.h"
#include "kernel/settings/TBrisvalKernelWizard.h"
#include "platform/FakeClock.h"
#include "platform/PlatformStopSignals.h"

namespace {

using Hour = TBrisvalKernelHour;
using Trace = std::vector<std::string>;

// "<command> a<A> b<B>" as LinkCapture writes display frames.
std::string ShowLine(uint8_t command, int a, int b) {
  // Builds the same head that LinkCapture::Line writes, so frames with no text or payload compare
  // exactly and the others by prefix.
  char line[32];
  std::snprintf(line, sizeof line, "%02x a%x b%x", command, a, b);
  return line;
}
// The clock counts microseconds: Wait(60) advances it by 60 000 000.
constexpr int64_t kSecond = 1000000;

// The whole controller on a fake clock, inside a sandbox whose bin folder is
// the working directory (the alarms file is "../data/sav/BrisvalAlarms.ini").
// Display, audio and cache links are socket pairs; the test is the peer.
class HourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(60);  // watchdog: a hang ends the test program
    kernel = new TBrisvalKernelMain(clock, stop);
    // Each capture puts one end of a new socket pair into a client of the kernel, so the captures
    // are made after the kernel and deleted before it.
    display = new LinkCapture(kernel->displayClient);
    audio = new LinkCapture(kernel->audioClient);
    cache = new LinkCapture(kernel->cacheClient);
  }
  void TearDown() override {
    stop.Clear();
    delete display;
    delete audio;
    delete cache;
    delete kernel;
    // Cancels the watchdog so it cannot fire during a later test.
    alarm(0);
  }

  // Start-up and the first passes (the wizard of a set-up device finishes at once),
  // then the wall clock goes to a fixed day of 2026, 10 s into a minute.
  void Start() {
    stop.Request();
    kernel->StartUp();
    stop.Clear();
    for (int i = 0; i < 3; i++) kernel->LoopPass();
    clock.SetNow((int64_t(1781510400) + 10) * kSecond);  // 2026-06-15 08:00:10 UTC
    // The Wi-Fi set-up (no radio in this sandbox) ends with its pop-up; a
    // key closes it at once (the timers stay as they are), then the
    // browser comes.
    kernel->DispatchKey(TBrisvalKernelMain::kKeyUp, 1);
    for (int i = 0; i < 3; i++) kernel->LoopPass();
    // Discards the start-up traffic, so each test sees only the frames caused after Start.
    Drain();
  }
  void Drain() {
    display->Drain();
    audio->Drain();
    cache->Drain();
  }
  void Passes(int n = 3) {
    // No time passes here; only Wait moves the clock.
    for (int i = 0; i < n; i++) kernel->LoopPass();
  }
  // Time passes: the links are drained first (a full socket would block
  // the controller), then a few passes run.
  void Wait(int64_t seconds) {
    Drain();
    clock.Advance(seconds * kSecond);
    Passes();
  }

  // Local hour and minute, minutesAhead from now.
  void LocalTime(int minutesAhead, int& hour, int& minute) {
    // With the clock at 08:00:10 UTC in a UTC zone, minutesAhead 1 gives 8 and 1; that minute
    // starts 50 s later, so Wait(60) lands at 08:01:10, inside it.
    const time_t t = clock.Time() + minutesAhead * 60;
    struct tm local {};
    localtime_r(&t, &local);
    hour = local.tm_hour;
    minute = local.tm_min;
  }

  void WriteAlarms(const std::string& text) {
    // Only writes the file; the tests then have it read by entering the clock screen or by calling
    // LoadAlarms or ReloadAlarms.
    sandbox.Write("/root/data/sav/BrisvalAlarms.ini", text);
  }
  // Alarm n active, minutesAhead from now, of the given type.
  std::string AlarmSection(int n, int minutesAhead, const std::string& type,
                           const std::string& extra = "") {
    // Radio=2001 matches kAsset's MenuID, so a radio alarm's request can be answered with it.
    int h = 0, m = 0;
    LocalTime(minutesAhead, h, m);
    std::ostringstream s;
    s << "[Alarm" << n << "]\nHour=" << h << "\nMinute=" << m << "\nActivate=true\nType=" << type
      << "\nFile=/mnt/wake.mp3\nBeep=/file\nRadio=2001\nVolume=7\n"
      << extra;
    return s.str();
  }
  std::string ReadAlarms() { return sandbox.Read("/root/data/sav/BrisvalAlarms.ini"); }

  // Audio-link frames since the last call, as "<cmd> b<B> [text]".
  std::vector<std::string> AudioHeard() {
    std::vector<std::string> out;
    const std::vector<uint8_t> bytes = audio->Drain();
    size_t off = 0;
    // Parses the frames itself so the PLAY_FILE path, read up to its NUL, follows the head; KEY
    // frames are left out, and a frame cut short ends the list.
    while (off + ControlFrame::kHeaderSize <= bytes.size()) {
      const ControlFrame h = ControlFrame::Decode(bytes.data() + off);
      const size_t size = ControlFrame::kHeaderSize + h.length;
      if (off + size > bytes.size()) break;
      char line[32];
      std::snprintf(line, sizeof line, "%02x b%d", h.command, h.argB);
      std::string text = line;
      if (h.command == AudioLink::BV_IPC_AUDIO_TYPE_PLAY_FILE)
        text += std::string(" ") +
                reinterpret_cast<const char*>(bytes.data() + off + ControlFrame::kHeaderSize);
      if (h.command != AudioLink::BV_IPC_AUDIO_TYPE_KEY) out.push_back(text);
      off += size;
    }
    return out;
  }
  static bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }

  // Cache-link frames since the last call: (command, id).
  std::vector<std::pair<int, int>> CacheHeard() {
    std::vector<std::pair<int, int>> out;
    // The B of each raw line is the request id, so each pair is (command, id).
    for (const std::string& line : cache->RawTrace()) {
      unsigned c = 0, a = 0, b = 0;
      if (std::sscanf(line.c_str(), "%x a%x b%x", &c, &a, &b) == 3) out.emplace_back(c, b);
    }
    return out;
  }
  int RequestId(const std::vector<std::pair<int, int>>& heard, int command) {
    // The first frame with that command wins; -1 when none went out.
    for (const auto& f : heard)
      if (f.first == command) return f.second;
    return -1;
  }
  void CacheAnswers(int id, const std::string& text) {
    const std::vector<uint8_t> frame = CacheLink::EncodeAnswer(static_cast<uint8_t>(id), text);
    // Written straight to the socket, so unlike KernelLinkPair::Send nothing is read until the
    // passes that follow.
    ASSERT_EQ(write(cache->peer, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    Passes();
  }

  TBrisvalKernelButton* Current() { return kernel->currentScreen; }
  TBrisvalKernelButton* HourScreen() { return kernel->hour.get(); }
  const Hour::Alarm& AlarmOf(int n) { return kernel->hour->AlarmOf(n); }

  // Built before SetUp runs, so the controller made there already has the sandbox's bin folder as
  // its working directory.
  ControllerSandbox sandbox{"kernel-hour"};
  FakeClock clock;
  PlatformStopSignal stop;
  TBrisvalKernelMain* kernel = nullptr;
  LinkCapture* display = nullptr;
  LinkCapture* audio = nullptr;
  LinkCapture* cache = nullptr;
};

// A menu answer for station 2001 with one MP3 stream, in the form the cache sends.
constexpr const char* kAsset =
    "<Brisval><Menu MenuID=\"2001\" Title=\"Jazz\" IconID=\"0\" BackMenuID=\"1\" IsCachable=\"0\">"
    "<Asset Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\"><AudioStream>"
    "<StreamType>1</StreamType><Access>0</Access><Format>MP3</Format>"
    "<StreamURLs><StreamURL>http://127.0.0.1:8000/jazz</StreamURL></StreamURLs>"
    "</AudioStream></Asset></Menu></Brisval>";

TEST_F(HourTest, AnAlarmAMinuteAheadPlaysItsFileAtItsVolumeAndAKeyStopsIt) {
  Start();
  kernel->play->SetVolume(9);
  WriteAlarms(AlarmSection(1, 1, "file"));
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);  // browser -> clock: alarms read
  // Clears what entering the clock screen sent, so the check below sees only the passes before the
  // alarm is due.
  AudioHeard();
  Passes();
  EXPECT_TRUE(AudioHeard().empty());

  Wait(60);  // the minute comes: it rings from the clock screen
  EXPECT_EQ(Current(), HourScreen());
  EXPECT_EQ(AlarmOf(1).state, Hour::kRinging);
  const auto heard = AudioHeard();
  // The VOLUME frame's B is twice the level: the alarm's 7 goes out as 14, and the user's 9 later
  // as 18.
  EXPECT_TRUE(Has(heard, "04 b14")) << "alarm volume 7";
  EXPECT_TRUE(Has(heard, "02 b1 /mnt/wake.mp3")) << "played as an alarm";
  EXPECT_TRUE(kernel->keyFilterEnabled);

  // The volume key does not stop it; any other key does.
  kernel->DispatchKey(TBrisvalKernelMain::kKeyVolume, 32);
  EXPECT_EQ(AlarmOf(1).state, Hour::kRinging);
  AudioHeard();
  kernel->DispatchKey(TBrisvalKernelMain::kKeyDown, 1);
  EXPECT_EQ(AlarmOf(1).state, Hour::kDone);
  const auto stopped = AudioHeard();
  EXPECT_TRUE(Has(stopped, "03 b0"));
  EXPECT_TRUE(Has(stopped, "04 b18")) << "the user's volume 9 is back";
  EXPECT_FALSE(kernel->keyFilterEnabled);

  // Not again in the same minute; again the next day.
  Wait(20);
  // At 08:01:30 the alarm's minute is still current, so it stays done rather than re-arming.
  EXPECT_EQ(AlarmOf(1).state, Hour::kDone);
  Wait(60);
  // At 08:02:30 the minute is past and the alarm is armed again.
  EXPECT_EQ(AlarmOf(1).state, Hour::kArmed);
  // 86400 - 80 s more lands on 08:01:10 of the next day, inside the alarm's minute again.
  Wait(86400 - 80);
  EXPECT_EQ(AlarmOf(1).state, Hour::kRinging);
}

TEST_F(HourTest, SnoozeRingsAgainAfter300SecondsSixTimesThenRightStops) {
  Start();
  WriteAlarms(AlarmSection(1, 1, "beep"));
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);
  Wait(60);
  ASSERT_EQ(AlarmOf(1).state, Hour::kRinging);
  EXPECT_TRUE(Has(AudioHeard(), "02 b1 /file"));
  // The loop uses up the whole snooze allowance: six snoozes, each ringing again only once more
  // than 300 s have passed.
  for (int snooze = 1; snooze <= 6; snooze++) {
    ASSERT_TRUE(kernel->play->SnoozeAllowed()) << snooze;
    kernel->DispatchKey(TBrisvalKernelMain::kKeyRight, 1);
    EXPECT_EQ(AlarmOf(1).state, Hour::kSnoozed) << snooze;
    // snoozed is 1 on every round; it does not count the rounds.
    EXPECT_EQ(AlarmOf(1).snoozed, 1);
    EXPECT_TRUE(Has(AudioHeard(), "03 b0"));
    Wait(300);
    EXPECT_EQ(AlarmOf(1).state, Hour::kSnoozed) << "not before more than 300 s";
    Wait(1);
    EXPECT_EQ(AlarmOf(1).state, Hour::kRinging) << snooze;
    EXPECT_TRUE(Has(AudioHeard(), "02 b1 /file")) << snooze;
  }
  // After the sixth ring Right no longer snoozes: it ends the alarm and resets both snoozed and
  // the budget.
  EXPECT_FALSE(kernel->play->SnoozeAllowed());
  kernel->DispatchKey(TBrisvalKernelMain::kKeyRight, 1);
  EXPECT_EQ(AlarmOf(1).state, Hour::kDone);
  EXPECT_EQ(AlarmOf(1).snoozed, 0);
  EXPECT_EQ(AlarmOf(1).snoozeBudget, Hour::kSnoozeBudget);
}

TEST_F(HourTest, SnoozingKeepsTheUsersVolumeForTheEnd) {
  Start();
  kernel->play->SetVolume(9);
  WriteAlarms(AlarmSection(1, 1, "beep"));
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);
  Wait(60);
  kernel->DispatchKey(TBrisvalKernelMain::kKeyRight, 1);  // snooze
  // 301 s, since a snooze rings again only after more than 300 s.
  Wait(301);
  ASSERT_EQ(AlarmOf(1).state, Hour::kRinging);
  kernel->DispatchKey(TBrisvalKernelMain::kKeyDown, 1);  // stop
  // Stopping after a snooze brings back the user's 9, not the alarm's 7.
  EXPECT_EQ(kernel->play->GetVolume(), 9);
}

TEST_F(HourTest, BothAlarmsInTheSameMinuteTheSecondRings) {
  Start();
  WriteAlarms(AlarmSection(1, 1, "beep") + AlarmSection(2, 1, "file"));
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);
  Wait(60);
  // Both are due in the same minute; alarm 1 ends up done, and the file the engine plays last is
  // alarm 2's.
  EXPECT_EQ(AlarmOf(1).state, Hour::kDone);
  EXPECT_EQ(AlarmOf(2).state, Hour::kRinging);
  EXPECT_EQ(kernel->play->AlarmNumber(), 2);
  const auto heard = AudioHeard();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), "02 b1 /mnt/wake.mp3");
}

TEST_F(HourTest, ANewTimeCancelsASnooze) {
  Start();
  kernel->play->SetVolume(9);
  WriteAlarms(AlarmSection(1, 1, "beep"));
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);
  Wait(60);
  kernel->DispatchKey(TBrisvalKernelMain::kKeyRight, 1);
  ASSERT_EQ(AlarmOf(1).state, Hour::kSnoozed);
  // The same alarm moved 30 minutes ahead; ReloadAlarms reports the change.
  WriteAlarms(AlarmSection(1, 30, "beep"));
  EXPECT_TRUE(kernel->hour->ReloadAlarms());
  EXPECT_EQ(AlarmOf(1).state, Hour::kDone);
  EXPECT_EQ(AlarmOf(1).snoozed, 0);
  EXPECT_EQ(kernel->play->GetVolume(), 9);
  // Past the old snooze's 300 s nothing rings, since the new time is still well ahead.
  Wait(301);
  EXPECT_NE(AlarmOf(1).state, Hour::kRinging);
}

TEST_F(HourTest, TheFileIsCreatedAVolumeOf0IsWrittenAs5AndAFailedWriteIsReported) {
  Start();
  // With no alarms file yet, loading writes one with the defaults shown below.
  ASSERT_TRUE(kernel->hour->LoadAlarms());
  const std::string created = ReadAlarms();
  EXPECT_NE(
      created.find("[Alarm1]\nHour=12\nMinute=00\nActivate=false\nType=beep\nFile=\nBeep=/file\n"
                   "Radio=\nTitle=\nVolume=5\n"),
      std::string::npos)
      << created;
  EXPECT_NE(created.find("[Alarm2]\nHour=14\n"), std::string::npos);

  // Volume 0 is read as 5 and written back as 5; 9 is kept.
  WriteAlarms("[Alarm1]\nHour=7\nMinute=30\nActivate=true\nVolume=0\n[Alarm2]\nVolume=9\n");
  EXPECT_TRUE(kernel->hour->LoadAlarms());
  EXPECT_EQ(AlarmOf(1).volume, 5);
  EXPECT_EQ(AlarmOf(2).volume, 9);
  TMAIniFile saved("../data/sav/BrisvalAlarms.ini", true);
  EXPECT_EQ(saved.ReadInt("Alarm1", "Volume"), 5);
  EXPECT_EQ(saved.ReadInt("Alarm2", "Volume"), 9);
  // A volume past what the alarm settings set rings at their nearer end,
  // never at the loudest level.
  WriteAlarms("[Alarm1]\nVolume=200\n[Alarm2]\nVolume=-3\n");
  // 200 becomes 15 and -3 becomes 2, the ends of the range that the alarm settings allow.
  EXPECT_TRUE(kernel->hour->LoadAlarms());
  EXPECT_EQ(AlarmOf(1).volume, 15);
  EXPECT_EQ(AlarmOf(2).volume, 2);

  // A time off the clock rings at the alarm's default time, never at the
  // low byte of what is written (264 is not 08).
  for (const std::string& v :
       {std::string("264"), std::string("99999999999999999999"), std::string("-1"),
        std::string("x\x01\x1b[2J"), std::string(65536, '9')}) {
    // Each value is written as both hour and minute; the check folds them as hour*100+minute, so
    // 12:00 reads 1200 and 14:00 reads 1400.
    WriteAlarms("[Alarm1]\nHour=" + v + "\nMinute=" + v + "\n[Alarm2]\nHour=" + v +
                "\nMinute=" + v + "\n");
    EXPECT_TRUE(kernel->hour->LoadAlarms());
    // substr keeps the failure message short for the 65536-character value.
    EXPECT_EQ(AlarmOf(1).hour * 100 + AlarmOf(1).minute, 1200) << v.substr(0, 24);
    EXPECT_EQ(AlarmOf(2).hour * 100 + AlarmOf(2).minute, 1400) << v.substr(0, 24);
  }

  // The file cannot be replaced: the failure is reported, the alarms still load.
  unlink(sandbox.Path("/root/data/sav/BrisvalAlarms.ini").c_str());
  // A folder where the file was makes the write fail.
  mkdir(sandbox.Path("/root/data/sav/BrisvalAlarms.ini").c_str(), 0755);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(kernel->hour->LoadAlarms());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("LoadAlarms() cannot write"),
            std::string::npos);
  // Still loaded: the last file gave alarm 1 no Volume, so it has the default 5.
  EXPECT_EQ(AlarmOf(1).volume, 5);
}

TEST_F(HourTest, ARadioAlarmPlaysTheStationAndALateAnswerAfterSnoozePlaysNothing) {
  Start();
  WriteAlarms(AlarmSection(1, 1, "radio"));
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);
  Wait(60);
  ASSERT_EQ(AlarmOf(1).state, Hour::kRinging);
  // The ringing radio alarm asks the cache for its station; the id is taken from that request.
  int id = RequestId(CacheHeard(), CacheLink::BV_IPC_CACHE_TYPE_MENU_REQ);
  ASSERT_GT(id, 0);
  CacheAnswers(id, kAsset);
  EXPECT_TRUE(Has(AudioHeard(), "01 b1")) << "the station, as an alarm";

  // Snoozed before the station's answer: the request is cancelled and the
  // late answer starts nothing, neither the station nor the fall-back sound.
  kernel->DispatchKey(TBrisvalKernelMain::kKeyRight, 1);
  Wait(301);
  ASSERT_EQ(AlarmOf(1).state, Hour::kRinging);
  // The second ring asks again, with a new request.
  id = RequestId(CacheHeard(), CacheLink::BV_IPC_CACHE_TYPE_MENU_REQ);
  ASSERT_GT(id, 0);
  kernel->DispatchKey(TBrisvalKernelMain::kKeyRight, 1);
  // Snoozing before the answer cancels that request by its id.
  EXPECT_EQ(RequestId(CacheHeard(), CacheLink::BV_IPC_CACHE_TYPE_CANCEL_REQ), id);
  AudioHeard();
  // Both a station answer and an answer with no menu arrive for the cancelled id.
  CacheAnswers(id, kAsset);
  CacheAnswers(id, "<Brisval/>");
  const auto heard = AudioHeard();
  EXPECT_FALSE(Has(heard, "01 b1"));
  // The line the fall-back sound gives, as checked in the next test.
  EXPECT_FALSE(Has(heard, "02 b1  "));
  EXPECT_EQ(AlarmOf(1).state, Hour::kSnoozed);
}

TEST_F(HourTest, ARadioAnswerThatIsNoStationFallsBackToTheEnginesAlarmSound) {
  Start();
  WriteAlarms(AlarmSection(1, 1, "radio"));
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);
  Wait(60);
  const int id = RequestId(CacheHeard(), CacheLink::BV_IPC_CACHE_TYPE_MENU_REQ);
  ASSERT_GT(id, 0);
  CacheAnswers(id, "<Brisval/>");
  // An answer with no menu in it plays the engine's alarm sound instead.
  EXPECT_TRUE(Has(AudioHeard(), "02 b1  "));
}

TEST_F(HourTest, TheInformationLineIsNotFetchedMoreOftenThanEvery10Seconds) {
  Start();
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);
  Passes();
  int id = RequestId(CacheHeard(), CacheLink::BV_IPC_CACHE_TYPE_INFOS_REQ);
  ASSERT_GT(id, 0);
  CacheAnswers(id,
               "<Brisval><Infos DelayOfNextRequest=\"0\"><Info StaticText=\"News\">"
               "<InfoItem ScrollingText=\"x\"/></Info></Infos></Brisval>");
  const Trace shown = display->Trace();
  const std::string infos = ShowLine(BV_IPC_SHOW_TYPE_INFOS, 4, 0);
  // Matched by prefix, since the INFOS line ends with its payload length.
  EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                         [&](const std::string& l) { return l.rfind(infos, 0) == 0; }),
            shown.end())
      << "the line is shown";
  // DelayOfNextRequest 0 still gives no new request before 10 s.
  Wait(9);
  EXPECT_EQ(RequestId(CacheHeard(), CacheLink::BV_IPC_CACHE_TYPE_INFOS_REQ), -1);
  Wait(1);
  EXPECT_GT(RequestId(CacheHeard(), CacheLink::BV_IPC_CACHE_TYPE_INFOS_REQ), 0);
}

TEST_F(HourTest, AnAlarmDueWhileTheWizardIsShownWaitsAndIsToldOnce) {
  Start();
  WriteAlarms(AlarmSection(1, 1, "beep"));
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);
  kernel->LeaveHourForBrowser(kernel);  // back to the browser
  // Set directly so the wizard is the current screen while the alarm falls due.
  kernel->currentScreen = kernel->wizard.get();
  testing::internal::CaptureStdout();
  Wait(60);
  // Twenty more passes check that the alarm is told once, not once per pass.
  Passes(20);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Current(), static_cast<TBrisvalKernelButton*>(kernel->wizard.get()));
  EXPECT_EQ(AlarmOf(1).state, Hour::kArmed);
  // It stays armed with forceStart set instead of ringing over the wizard.
  EXPECT_EQ(AlarmOf(1).forceStart, 1);
  size_t count = 0;
  for (size_t at = said.find("FAlarm1IsStarted"); at != std::string::npos;
       at = said.find("FAlarm1IsStarted", at + 1))
    count++;
  EXPECT_EQ(count, 1u);
  // Past its minute it still rings once the clock screen is active.
  Wait(120);
  // 120 s later its minute is long past; going from the browser to the clock screen makes it ring
  // all the same.
  kernel->currentScreen = kernel->browser.get();
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);
  Passes();
  EXPECT_EQ(AlarmOf(1).state, Hour::kRinging);
}

TEST_F(HourTest, AnAlarmWakesTheDeviceFromStandbyAndRingsTheTimeoutHandsOverToPlay) {
  Start();
  WriteAlarms(AlarmSection(1, 1, "beep"));
  kernel->EnterStandby(kernel);
  ASSERT_TRUE(kernel->inStandby);
  display->Drain();
  Wait(60);
  // The ring brings the device out of standby and leaves the Wi-Fi resume pending.
  EXPECT_FALSE(kernel->inStandby);
  EXPECT_TRUE(kernel->wifiResumePending);
  const Trace shown = display->Trace();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "1e a0 b2");  // display on first
  EXPECT_EQ(AlarmOf(1).state, Hour::kRinging);
  // After 300 s of ringing the sound goes on as ordinary playback.
  Wait(300);
  // At 300 s of ringing it still rings; one second more hands it over.
  EXPECT_EQ(AlarmOf(1).state, Hour::kRinging);
  Wait(1);
  EXPECT_NE(AlarmOf(1).state, Hour::kRinging);
  // Once handed over, the sound is ordinary playback on the play screen, and both the key filter
  // and the pending Wi-Fi resume are off.
  EXPECT_EQ(Current(), static_cast<TBrisvalKernelButton*>(kernel->play.get()));
  EXPECT_FALSE(kernel->play->IsAlarmSound());
  EXPECT_TRUE(kernel->play->IsPlaying());
  EXPECT_FALSE(kernel->keyFilterEnabled);
  EXPECT_FALSE(kernel->wifiResumePending);
}

TEST_F(HourTest, TheMenuOpensWithSixEntriesAndClosesAfter20Seconds) {
  Start();
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);
  display->Drain();
  // Right on the clock screen opens the menu as a list with the radio entry selected.
  kernel->DispatchKey(TBrisvalKernelMain::kKeyRight, 1);
  EXPECT_EQ(kernel->hour->menuShown, 1);
  EXPECT_EQ(kernel->hour->layout, TBrisvalKernelIHMBuilder::kLayoutList);
  EXPECT_EQ(kernel->hour->GetSelectedListValue(), Hour::kMenuRadio);
  // This key restarts the 20 s: after 19 s the menu is open, after 21 it has closed back to the
  // message layout.
  kernel->DispatchKey(TBrisvalKernelMain::kKeyDown, 1);
  Wait(19);
  EXPECT_EQ(kernel->hour->menuShown, 1);
  Wait(2);
  EXPECT_EQ(kernel->hour->menuShown, 0);
  EXPECT_EQ(kernel->hour->layout, TBrisvalKernelIHMBuilder::kLayoutMessage);
}

// ---------------------------------------------------------------- timers

TEST_F(HourTest, StandbyComesAfterTheIdleTimeOnlyWithTheBatteryMonitored) {
  Start();
  // 1000 s pass without standby while the battery is unmonitored.
  Wait(1000);
  EXPECT_FALSE(kernel->inStandby) << "on mains power the standby timer never fires";
  kernel->power->batteryUnmonitored = false;
  // The key restarts the idle time, which runs out 300 s later.
  kernel->DispatchKey(TBrisvalKernelMain::kKeyUp, 1);
  Wait(299);
  EXPECT_FALSE(kernel->inStandby);
  Wait(1);
  EXPECT_TRUE(kernel->inStandby);
  EXPECT_TRUE(kernel->powerStandbySent);
  // Standby shows the economy screen with the backlight off.
  EXPECT_EQ(Current(), static_cast<TBrisvalKernelButton*>(kernel->economy.get()));
  EXPECT_FALSE(kernel->backlightOn);
}

TEST_F(HourTest, SettingTheClockFrom2006ToNowOrBackMovesNoTimer) {
  kernel->power->batteryUnmonitored = false;
  stop.Request();
  kernel->StartUp();  // the wall clock goes to 1 January 2006
  stop.Clear();
  Passes();
  Wait(100);
  clock.SetNow(int64_t(1781510400) * kSecond);  // the cache sets the date
  Passes(10);
  // The jump of twenty years neither fires nor restarts a timer.
  EXPECT_FALSE(kernel->inStandby);
  EXPECT_TRUE(kernel->backlightOn);
  clock.SetNow(int64_t(1781510400 - 86400) * kSecond);  // a day back
  Wait(19);
  EXPECT_TRUE(kernel->backlightOn);
  // Only Advance counts: 100 + 19 + 1 = 120 s since start-up switches the backlight off.
  Wait(1);
  EXPECT_FALSE(kernel->backlightOn) << "off 120 s after start-up, as measured";
  // 180 s more makes 300 s with no key, and standby comes.
  Wait(180);
  EXPECT_TRUE(kernel->inStandby) << "300 s after the last key, as measured";
}

TEST_F(HourTest, MenusReturnToTheClockAfter60SecondsAndTheSettingsAfter900) {
  Start();
  ASSERT_EQ(Current(), static_cast<TBrisvalKernelButton*>(kernel->browser.get()));
  // With no key the browser goes back to the clock after 60 s: 59 keeps it, the 60th second moves
  // it.
  Wait(59);
  EXPECT_EQ(Current(), static_cast<TBrisvalKernelButton*>(kernel->browser.get()));
  Wait(1);
  EXPECT_EQ(Current(), HourScreen());

  kernel->ShowConfig(kernel);
  Passes();
  // Opening the settings sets a deadline 900 s ahead; it is cleared once the clock screen is back.
  EXPECT_NE(kernel->settingsDeadline, 0);
  Wait(899);
  EXPECT_EQ(Current(), static_cast<TBrisvalKernelButton*>(kernel->config.get()));
  Wait(1);
  EXPECT_EQ(Current(), HourScreen());
  Passes();
  EXPECT_EQ(kernel->settingsDeadline, 0);
}

TEST_F(HourTest, TheBacklightStaysOnWhilePausedAndWhilePlayingOnMainsPower) {
  Start();
  struct Case {
    bool battery, playing, paused;
    int64_t offAfter;  // seconds after a key; 0: never
  } cases[] = {
      {false, false, false, 120}, {true, false, false, 120}, {true, true, false, 600},
      {true, true, true, 0},      {false, true, false, 0},   {false, true, true, 0},
  };
  // Not playing: 120 s on either power; playing on battery: 600 s; paused on battery, or playing
  // or paused on mains: never.
  for (const Case& c : cases) {
    // Each case sets the power, puts playback into its state, then a key restarts the backlight
    // time.
    kernel->power->batteryUnmonitored = !c.battery;
    // Through the play screen's operations: a file started, paused if asked.
    kernel->play->Stop();
    if (c.playing) {
      ASSERT_TRUE(kernel->play->PlayFile(TMAString("Song"), TMAString("/a.mp3"), false, false));
    }
    if (c.paused) kernel->play->TogglePause();
    ASSERT_EQ(kernel->play->IsPlaying(), c.playing);
    ASSERT_EQ(kernel->play->IsPaused(), c.paused);
    kernel->DispatchKey(TBrisvalKernelMain::kKeyUp, 1);
    Passes();
    // A case that never switches off is watched for 1000 s.
    const int64_t limit = c.offAfter != 0 ? c.offAfter : 1000;
    Wait(limit - 1);
    EXPECT_TRUE(kernel->backlightOn) << c.battery << c.playing << c.paused;
    Wait(1);
    // Off exactly at offAfter; for the never cases, still on at 1000 s.
    EXPECT_EQ(kernel->backlightOn, c.offAfter == 0) << c.battery << c.playing << c.paused;
  }
  kernel->play->Stop();
}

TEST_F(HourTest, TheStandbyScreenShowsTheAlarmIndicatorsThenSwitchesTheDisplayOff) {
  Start();
  // Entering standby shows the arrows from this file without a reload call.
  WriteAlarms("[Alarm1]\nActivate=true\nVolume=5\n[Alarm2]\nActivate=false\nVolume=5\n");
  kernel->EnterStandby(kernel);
  const Trace shown = display->Trace();
  const auto at = [&](const std::string& line) {
    // The index of the line, or shown.size() when absent, so a missing arrow line fails the LT
    // checks below.
    return std::find(shown.begin(), shown.end(), line) - shown.begin();
  };
  const std::string off = ShowLine(BV_IPC_SHOW_TYPE_DISPLAY_POWER, 0, 1);
  // The display-off line must be there for the order checks to mean anything.
  ASSERT_LT(at(off), static_cast<long>(shown.size()));
  EXPECT_LT(at(ShowLine(BV_IPC_SHOW_TYPE_ARROWS, 1, 1)), at(off))
      << "alarm 1's arrow on, before the display goes off";
  EXPECT_LT(at(ShowLine(BV_IPC_SHOW_TYPE_ARROWS, 2, 2)), at(off)) << "alarm 2's arrow off";
}

}  // namespace
