/*
 * Runs the factory test described on a USB key. Enter loads the description and translated texts
 * from /mnt/, marks each enabled test group, and prepares the firmware images, sound file, key
 * pictures and factory Wi-Fi. Draw then drives the groups one at a time: NextTestStep picks the
 * step from the groups still set and counts down remaining, and RunTestStep shows that step's
 * page. Each step clears its group when done, and key handlers call Continue to move on. The Wi-Fi
 * step exchanges small big-endian frames with a factory server, and its reply value is later sent
 * back to request the sticker.
 */
#include "kernel/settings/TBrisvalKernelIndus.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "framework/net/TMAEntSelect.h"
#include "framework/service/TBVLanguage.h"
#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/settings/TBrisvalKernelWifi.h"
#include "platform/ConfinedFile.h"
#include "platform/LcdDevice.h"
#include "platform/PlatformPath.h"

namespace {

// Root under which every file name from the description is resolved; KeyFileName keeps names
// inside it.
constexpr const char* kKeyRoot = "/mnt/";
constexpr const char* kDescription = "/mnt/BrisvalIndus.ini";
constexpr const char* kTexts = "/mnt/BrisvalIndusLanguage.ini";
constexpr const char* kWifiSettings = "../data/sav/BrisvalWifi.ini";
constexpr const char* kMacFile = "/etc/wifi.macaddress";
constexpr uint8_t kIconContinue = TBrisvalKernelIHMBuilder::kIconRightArrow;

// [Tests] key of each group, in Group order.
constexpr const char* kGroupKeys[] = {"WifiAndSticker", "Audio",         "Joystick",
                                      "Keypad",         "VolumeAndLeds", "Update"};

struct TestKey {
  const char* pattern;  // [Patterns] key
  const char* text;     // console text
  int group;
};
constexpr TestKey kTestKeys[TBrisvalKernelIndus::kKeys] = {
    {"Up", "SW_UP", TBrisvalKernelIndus::kJoystick},
    {"Down", "SW_DOWN", TBrisvalKernelIndus::kJoystick},
    {"Left", "SW_LEFT", TBrisvalKernelIndus::kJoystick},
    {"Right", "SW_RIGHT", TBrisvalKernelIndus::kJoystick},
    {"Select", "SW_SELECT", TBrisvalKernelIndus::kJoystick},
    {"Preset1", "PRESET_1", TBrisvalKernelIndus::kKeypad},
    {"Preset2", "PRESET_2", TBrisvalKernelIndus::kKeypad},
    {"Preset3", "PRESET_3", TBrisvalKernelIndus::kKeypad},
    {"Preset4", "PRESET_4", TBrisvalKernelIndus::kKeypad},
    {"Home", "HOME", TBrisvalKernelIndus::kKeypad},
    {"Fav", "FAV", TBrisvalKernelIndus::kKeypad},
    {"Preset5", "PRESET_5", TBrisvalKernelIndus::kKeypad},
    {"Preset6", "PRESET_6", TBrisvalKernelIndus::kKeypad},
    {"Preset7", "PRESET_7", TBrisvalKernelIndus::kKeypad},
    {"Preset8", "PRESET_8", TBrisvalKernelIndus::kKeypad},
    {"VolumeUp", "VOLUME_UP", TBrisvalKernelIndus::kVolumeAndLeds},
    {"VolumeDown", "VOLUME_DOWN", TBrisvalKernelIndus::kVolumeAndLeds},
};

// The factory network's settings copied into the controller's Wi-Fi file.
constexpr const char* kWifiKeys[] = {"Name",      "Address", "Channel", "Mode",
                                     "IsSecured", "WPAKey",  "WEPKey"};
// [Network] keys, copied the same way.
constexpr const char* kNetworkKeys[] = {"Dhcp", "Address", "Mask", "Gateway", "Dns"};

// Copies exactly GetLength() bytes, embedded NULs included.
std::string Str(const TMAString& s) { return std::string(s.GetString(), s.GetLength()); }

// Big-endian: PutU16(p, 0x1234) stores 0x12 then 0x34, and PutU32 writes the high half first.
void PutU16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, v >> 16);
  PutU16(p + 2, v & 0xFFFF);
}

}  // namespace

TBrisvalKernelIndus::TBrisvalKernelIndus(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                                         TBrisvalKernelWifi* wifi,
                                         TBrisvalKernelLanguage* /*language*/,
                                         TBrisvalKernelPlay* play)
    : TBrisvalKernelButton(display, tool), wifi(wifi), play(play) {
  // The server connection reports received data to this object's OnReceive.
  server.listener = this;
}

TBrisvalKernelIndus::~TBrisvalKernelIndus() { delete texts; }

// Maps a description value to a path under the key. An empty value gives true with an empty path
// (no file). Names over 255 bytes, absolute names, names with control characters and names with
// any ".." component are refused.
bool TBrisvalKernelIndus::KeyFileName(const std::string& value, std::string& path) {
  path.clear();
  if (value.empty()) return true;
  if (value.size() > 255 || value[0] == '/') return false;
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F) return false;
  // Walks the components between slashes; the <= bound also visits the empty component after a
  // trailing slash. E.g. "a/../b" is refused at its second component, while "..x" passes.
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find('/', start);
    if (end == std::string::npos) end = value.size();
    if (value.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  std::string candidate = kKeyRoot + value;
  // A link may lead anywhere: the name is walked as every open of it will
  // walk it, and kept when it ends on the key. A file missing from a folder
  // of the key is no file yet, not a way off it.
  struct stat status;
  // A missing file (ENOENT) is accepted; any other failure of the confined look-up refuses the
  // name and leaves path empty.
  if (!ConfinedFile::Stat(ConfinedFile::kUsbMountFolder, candidate, status) && errno != ENOENT)
    return false;
  path = candidate;
  return true;
}

// Texts are looked up with a prefix, so "INIT_TITLE" becomes "BV_KERNEL_INDUS_INIT_TITLE"; with no
// texts loaded, every text is empty.
TMAString TBrisvalKernelIndus::Text(const char* key) const {
  if (texts == nullptr) return TMAString("");
  return texts->Translate(TMAString((std::string("BV_KERNEL_INDUS_") + key).c_str()));
}

// Writes the translated text to standard error as one line.
void TBrisvalKernelIndus::Console(const char* key) const {
  std::fprintf(stderr, "%s\n", Text(key).GetString());
}

void TBrisvalKernelIndus::ShowPage(const char* title, const char* text, const char* centre,
                                   const char* right, const TMAString& suffix) {
  ClearScreen();
  layout = kLayoutMenu;
  ClearMenu();
  SetMenuLayout(1);
  SetMenuTitle(Text(title));
  TMAString row = Text(text);
  row += suffix;
  AddMenuItem(row, 1, ShowLink::kMenuRowCentred);
  // Button keys containing "CONTINUE" (e.g. "WIFI_CONTINUE_BUTTON") get the right-arrow icon, and
  // others such as "FINISH" get none; a null key leaves that button unset.
  if (centre != nullptr) {
    const bool isContinue = std::strstr(centre, "CONTINUE") != nullptr;
    SetMenuButton(kBarCentre, Text(centre), isContinue ? kIconContinue : 0);
  }
  if (right != nullptr) {
    const bool isContinue = std::strstr(right, "CONTINUE") != nullptr;
    SetMenuButton(kBarRight, Text(right), isContinue ? kIconContinue : 0);
  }
  SendScreen();
}

// probed marks the page as entered; AfterLeave clears it.
void TBrisvalKernelIndus::Enter(intptr_t) {
  LoadFactoryIni();
  probed = 1;
}

// Detaches this page from the Wi-Fi manager before asking the manager to leave.
void TBrisvalKernelIndus::AfterLeave() {
  if (wifi != nullptr) {
    wifi->owner = nullptr;
    wifi->Leave();
  }
  probed = 0;
}

// Gives back the volume keys that Draw claimed.
void TBrisvalKernelIndus::Leave() { tool->SetVolumeTarget(this, false); }

void TBrisvalKernelIndus::LoadFactoryIni() {
  // The texts are replaced at each load, and the first language they list becomes current.
  delete texts;
  texts = new TBVLanguage(TMAString(kTexts));
  TMAString first;
  int index = 0;
  if (texts->First(first, index)) texts->current = first;

  // The description is read once, as a file of the key no larger than any
  // real one; a larger one is refused before it is read whole, as one that
  // cannot be opened.
  std::string text;
  if (!ConfinedFile::ReadWhole(kDescription, TMAIniFile::kMaxKeyFileSize, text)) {
    if (errno == EFBIG)
      std::fprintf(stderr, "BrisvalKernel: factory test: %s refused: over %zu bytes\n",
                   kDescription, TMAIniFile::kMaxKeyFileSize);
    // Without a readable description, this load enables no group.
    return;
  }
  const TMAIniFile description(TMAString(kDescription), text);
  // A switch is on only for the exact value "yes"; "Yes" or "1" count as off.
  auto on = [&](const char* section, const char* key) {
    return std::strcmp(description.ReadString(section, key).GetString(), "yes") == 0;
  };
  // A refused name is logged and yields an empty path, which later steps treat as no file.
  auto file = [&](const char* section, const char* key) {
    std::string path;
    if (!KeyFileName(Str(description.ReadString(section, key)), path))
      std::fprintf(stderr, "BrisvalKernel: factory test: [%s] %s refused\n", section, key);
    return path;
  };
  for (int g = 0; g < kGroups; ++g) groups[g] = on("Tests", kGroupKeys[g]) ? 1 : 0;
  confirmWifi = on("ConfirmTest", "Wifi") ? 1 : 0;
  confirmAudio = on("ConfirmTest", "Audio") ? 1 : 0;

  // remaining counts the enabled groups; NextTestStep takes one per step.
  for (int g = 0; g < kGroups; ++g)
    if (groups[g]) ++remaining;
  if (groups[kUpdate]) {
    for (int i = 0; i < TBrisvalKernelIndusFlash::kImages; ++i) {
      const char* key = TBrisvalKernelIndusFlash::kPartitions[i].key;
      std::string image = file("Firmware", key), digest;
      // The digest file sits beside its image, as on an update key.
      std::string value = Str(description.ReadString("Firmware", key));
      // The digest is looked for only when the image was accepted. Its name is the image value
      // without a trailing ".bin", plus ".md5sum": "fw/a.bin" gives "fw/a.md5sum" and "fw/a.img"
      // gives "fw/a.img.md5sum". A refused digest name leaves it empty.
      if (!image.empty()) {
        std::string base = value;
        if (base.size() > 4 && base.compare(base.size() - 4, 4, ".bin") == 0)
          base.resize(base.size() - 4);
        if (!KeyFileName(base + ".md5sum", digest)) digest.clear();
      }
      flash.SetImage(i, image, digest);
    }
    TMAIniFile keys("/root/data/conf/BrisvalUpdate.ini", true);
    flash.SetKeys(Str(keys.ReadString("Keys", "ImageKeyA")),
                  Str(keys.ReadString("Keys", "ImageKeyB")));
  }
  if (groups[kAudio]) {
    soundFile = file("Sound", "File");
    if (play != nullptr) play->SetVolume(SavedNumbers::kFactoryVolume.Read(description));
  }
  // Pictures are taken only for keys whose group is enabled; the others stay empty.
  for (int k = 0; k < kKeys; ++k)
    if (groups[kTestKeys[k].group]) pictures[k] = file("Patterns", kTestKeys[k].pattern);
  // keysExpected equals the number of table entries in each enabled group, so every one of them
  // must be pressed.
  if (groups[kJoystick]) keysExpected += 5;
  if (groups[kKeypad]) keysExpected += 10;
  if (groups[kVolumeAndLeds])
    keysExpected += 2;
  else
    SendNetworkIcon(ShowLink::NetworkIcon::kJoining);
  if (groups[kWifiAndSticker]) {
    stickerPending = 1;
    serverPort = SavedNumbers::kFactoryServerPort.Read(description);
    operatorId = SavedNumbers::kFactoryOperator.Read(description);
    serverAddress = Str(description.ReadString("Server", "Address"));
    apName = Str(description.ReadString("Wifi", "Name"));
    // Writes the factory network's settings into the controller's Wi-Fi file and reloads them, so
    // the Wi-Fi step joins that network; RemoveFactoryWifi undoes it.
    CopyWifiSettings(description);
    if (wifi != nullptr) wifi->LoadSettings();
    mac.clear();
    // Every character except colons and newlines is kept, so "00:11:22:33:44:55" gives the 12
    // characters "001122334455" that the identification frame carries.
    if (FILE* f = std::fopen(PlatformPath(kMacFile).c_str(), "r")) {
      char line[18] = {};
      size_t n = std::fread(line, 1, 17, f);
      std::fclose(f);
      for (size_t i = 0; i < n; ++i)
        if (line[i] != ':' && line[i] != '\n') mac += line[i];
    }
    active = 1;
    loaded = 1;
  }
  // Any enabled group marks the test loaded; otherwise Draw leaves at once.
  for (int g = 0; g < kGroups; ++g) {
    if (!groups[g]) continue;
    loaded = 1;
    active = 1;
  }
  if (loaded) Console("INIT_TITLE");
}

// Opens the file writable and writes every [Wifi] and [Network] key of the description, empty
// values included, then the two keys again under the section AP-<network name>.
void TBrisvalKernelIndus::CopyWifiSettings(const TMAIniFile& description) {
  TMAIniFile settings(kWifiSettings, false);
  settings.SetSecret(true);
  for (const char* key : kWifiKeys)
    settings.WriteString(TMAString("Wifi"), TMAString(key), description.ReadString("Wifi", key));
  for (const char* key : kNetworkKeys)
    settings.WriteString(TMAString("Network"), TMAString(key),
                         description.ReadString("Network", key));
  TMAString apSection("AP-");
  apSection += description.ReadString("Wifi", "Name");
  settings.WriteString(apSection, TMAString("WEPKey"), description.ReadString("Wifi", "WEPKey"));
  settings.WriteString(apSection, TMAString("WPAKey"), description.ReadString("Wifi", "WPAKey"));
}

// Deletes the whole Wi-Fi file, not only the copied keys, and reloads the manager's settings.
void TBrisvalKernelIndus::RemoveFactoryWifi() {
  ::unlink(PlatformPath(kWifiSettings).c_str());
  if (wifi != nullptr) wifi->LoadSettings();
}

void TBrisvalKernelIndus::Draw() {
  // With nothing loaded, the page hands control back to its owner at once.
  if (!loaded) {
    if (owner != nullptr) owner->OnButtonFinished(this);
    return;
  }
  tool->SetVolumeTarget(this, true);
  ShowPage("INIT_TITLE", "PLS_WAIT", nullptr, nullptr);
  // A refused key keeps the update group set, so step 3 shows the refusal. A key with nothing to
  // write drops the group along with its share of remaining.
  if (groups[kUpdate]) {
    TBrisvalKernelIndusFlash::Result r = flash.PrepareFlashing();
    if (r != TBrisvalKernelIndusFlash::kOk) {
      // A key that cannot be trusted or does not fit writes nothing; the
      // update page says why.
      std::fprintf(stderr, "BrisvalKernel: factory test: image %s refused (%d)\n",
                   TBrisvalKernelIndusFlash::kPartitions[flash.failedIndex].key, r);
    } else if (!flash.NeedsWriting()) {
      --remaining;
      groups[kUpdate] = 0;
    }
  }
  Continue();
}

void TBrisvalKernelIndus::Continue() {
  NextTestStep();
  RunTestStep();
}

// Next step by priority: audio (1), Wi-Fi (0), buttons (2), sticker (4), update (3), end (5). Each
// call uses up one of remaining; once none is left, the step is forced to the end unless a sticker
// or update is still pending. E.g. with Wi-Fi and keypad enabled and remaining 2: step 0 leaves 1,
// step 2 leaves 0, then the pending sticker gives step 4.
void TBrisvalKernelIndus::NextTestStep() {
  if (groups[kAudio])
    step = 1;
  else if (groups[kWifiAndSticker])
    step = 0;
  else if (groups[kJoystick] || groups[kKeypad] || groups[kVolumeAndLeds])
    step = 2;
  else if (stickerPending)
    step = 4;
  else if (groups[kUpdate])
    step = 3;
  else
    step = 5;
  if (remaining == 0) {
    if (!stickerPending && !groups[kUpdate]) step = 5;
  } else {
    --remaining;
  }
}

void TBrisvalKernelIndus::RunTestStep() {
  switch (step) {
    case 0: RunWifiTest(); break;
    case 1: RunAudioTest(); break;
    case 2: ShowPage("BUTTONS_TITLE", "BUTTONS_TESTS", nullptr, nullptr); break;
    // Update step: with images to write, Right starts FlashAll; otherwise the refusal or no-update
    // message ends the test here.
    case 3:
      if (flash.NeedsWriting()) {
        ShowPage("UPDATE_TITLE", "UPDATE", nullptr, "UPDATE_CONTINUE_BUTTON");
      } else {
        // Either nothing differs or the key was refused while preparing.
        if (flash.failedIndex >= 0) {
          TMAString which(" ");
          which += TMAString(TBrisvalKernelIndusFlash::kPartitions[flash.failedIndex].key);
          ShowPage("UPDATE_TITLE", "UPDATE_REFUSED", "FINISH", nullptr, which);
          Console("UPDATE_REFUSED");
        } else {
          ShowPage("UPDATE_TITLE", "NO_UPDATE", "FINISH", nullptr);
        }
        groups[kUpdate] = 0;
        step = 5;
        EndActions();
      }
      break;
    case 4: PrintSticker(); break;
    default:
      ShowPage("END_TITLE", "FINISH", nullptr, nullptr);
      EndActions();
      break;
  }
}

// Playback stops unless the audio group is still pending, and the server stays open while the
// sticker request is still to be sent.
void TBrisvalKernelIndus::EndActions() {
  if (play != nullptr && play->IsPlaying() && !groups[kAudio]) play->Stop();
  if (server.connected && !stickerPending) server.Close();
}

bool TBrisvalKernelIndus::ExchangeWithServer() {
  server.listener = this;
  serverReplied = 0;
  // A port outside 1..65535 fails without connecting.
  if (serverPort <= 0 || serverPort > 65535) return false;
  // Connects only when not already connected. It makes up to connectAttempts tries, with a
  // one-second wait for the cancel key between them, and a cancel gives up.
  for (int attempt = 0; !server.connected; ++attempt) {
    if (server.Connect(TMAString(serverAddress.c_str()), static_cast<uint16_t>(serverPort))) break;
    if (attempt + 1 >= connectAttempts) return false;
    if (tool->WaitCancelKey(this, 1000)) return false;
  }
  // Identification frame of 20 bytes: four fixed header bytes, a length of 14 (the bytes after
  // it), the operator's low 16 bits, and 12 MAC characters padded with '0' when the MAC is
  // shorter.
  uint8_t identification[20] = {0x07, 0x01, 0x02, 0x00};
  PutU16(identification + 4, 14);
  PutU16(identification + 6, static_cast<unsigned>(operatorId) & 0xFFFF);
  std::memset(identification + 8, '0', 12);
  std::memcpy(identification + 8, mac.data(), mac.size() < 12 ? mac.size() : 12);
  if (!server.Write(identification, sizeof identification)) return false;
  constexpr int kSliceMs = 100;
  // Waits in 100 ms slices, each counted as 100 ms, until a reply arrives, the connection closes
  // or replyMilliseconds is reached; the cancel key is checked only in slices without data.
  for (int waited = 0; waited < replyMilliseconds && !serverReplied && server.connected;
       waited += kSliceMs) {
    fd_set set, ready;
    FD_ZERO(&set);
    server.AddToSet(set);
    if (TMAEntSelect::Wait(set, ready, kSliceMs * 1000) > 0) {
      server.OnReadable(ready);
    } else if (tool->WaitCancelKey(this, 0)) {
      return false;
    }
  }
  return serverReplied != 0;
}

void TBrisvalKernelIndus::OnReceive(TMAEntClient*, const char* data, uint16_t len) {
  const auto* b = reinterpret_cast<const uint8_t*>(data);
  // A frame is accepted only when it has at least 10 bytes, byte 1 is 0x02, the low three bits of
  // byte 0 are not all zero and bit 1 of byte 2 is set; anything else is dropped. Bytes 6..9 give
  // serverValue, big-endian.
  if (len < 10 || b[1] != 0x02 || (b[0] & 0x07) == 0 || (b[2] & 0x02) == 0) return;
  serverValue = (static_cast<uint32_t>(b[6]) << 24) | (static_cast<uint32_t>(b[7]) << 16) |
                (static_cast<uint32_t>(b[8]) << 8) | b[9];
  serverReplied = 1;
}

void TBrisvalKernelIndus::RunWifiTest() {
  bool joined = false;
  if (wifi != nullptr) {
    wifi->Start(1, 1);
    joined = wifi->connectSucceeded != 0;
  }
  active = 1;
  bool exchanged = false;
  if (joined) {
    ShowPage("WIFI_TEST_TITLE", "WIFI_SERVER_CONNECTING", "PLS_WAIT", nullptr);
    exchanged = ExchangeWithServer();
  }
  // The factory network's settings never outlive the test.
  RemoveFactoryWifi();
  // A failed join or exchange ends the whole test: every group and the sticker are dropped, and
  // the finish page becomes the last step.
  if (!exchanged) {
    if (server.connected) server.Close();
    remaining = 0;
    step = 5;
    groups.fill(0);
    stickerPending = 0;
    Console("WIFI_FAILED");
    ShowPage("WIFI_TEST_TITLE", "WIFI_FAILED", "FINISH", nullptr);
    return;
  }
  Console("WIFI_SUCCESS");
  groups[kWifiAndSticker] = 0;
  // With steps left, the test moves on by itself unless [ConfirmTest] Wifi asks for a press. On
  // the last step, Select leads to the sticker print through OnKeySelect.
  if (remaining != 0) {
    ShowPage("WIFI_TEST_TITLE", "WIFI_SUCCESS", nullptr, "WIFI_CONTINUE_BUTTON");
    if (!confirmWifi) Continue();
  } else {
    ShowPage("WIFI_TEST_TITLE", "WIFI_SUCCESS", "WIFI_PRINT_BUTTON", nullptr);
  }
}

void TBrisvalKernelIndus::RunAudioTest() {
  // Each call toggles playback, and the centre button names the opposite action.
  if (play != nullptr && play->IsPlaying()) {
    play->Stop();
    audioButton = Text("AUDIO_TEST_PLAY_BUTTON");
  } else {
    if (play != nullptr && !soundFile.empty())
      (void)play->PlayFile(TMAString("Test File"), TMAString(soundFile.c_str()), true, true);
    audioButton = Text("AUDIO_TEST_STOP_BUTTON");
  }
  // The button's text is already translated: show it as it is.
  auto page = [&](bool withContinue) {
    ClearScreen();
    layout = kLayoutMenu;
    ClearMenu();
    SetMenuLayout(1);
    SetMenuTitle(Text("AUDIO_TEST_TITLE"));
    AddMenuItem(Text("AUDIO_TEST"), 1, ShowLink::kMenuRowCentred);
    SetMenuButton(kBarCentre, audioButton, ShowLink::kNoIcon);
    if (withContinue) SetMenuButton(kBarRight, Text("AUDIO_TEST_CONTINUE_BUTTON"), kIconContinue);
    SendScreen();
  };
  // With steps left, the audio group is done at once and the test moves on unless [ConfirmTest]
  // Audio asks for a press. On the last step the group stays set, so Select keeps toggling
  // playback.
  if (remaining != 0) {
    groups[kAudio] = 0;
    page(true);
    if (!confirmAudio) Continue();
  } else {
    step = 5;
    page(false);
  }
}

void TBrisvalKernelIndus::PrintSticker() {
  stickerPending = 0;
  // A continue button is offered only while an update is still to be written; Right then moves to
  // it.
  if (flash.NeedsWriting() && groups[kUpdate] && remaining != 0) {
    ShowPage("STICKER_PRINT_TITLE", "STICKER_PRINT", nullptr, "STICKER_PRINT_CONTINUE_BUTTON");
  } else {
    step = 5;
    ShowPage("STICKER_PRINT_TITLE", "STICKER_PRINT", "FINISH", nullptr);
  }
  // stickerRequested keeps a later completed key test from calling Continue.
  stickerRequested = 1;
  // Request frame of 14 bytes: four fixed header bytes, a length of 8, the server's reply value
  // and a zero word; the write's result is not checked.
  uint8_t request[14] = {0x07, 0x03, 0x02, 0x01};
  PutU16(request + 4, 8);
  PutU32(request + 6, serverValue);
  PutU32(request + 10, 0);
  (void)server.Write(request, sizeof request);
}

void TBrisvalKernelIndus::FlashAll() {
  // With nothing to write, the step just moves on; Continue chooses the next step itself.
  if (!flash.NeedsWriting()) {
    groups[kUpdate] = 0;
    step = 5;
    Continue();
    return;
  }
  ShowPage("UPDATE_TITLE", "UPDATE_PERC_INIT", "UPDATE_WAIT", nullptr);
  int shown = -1;
  // The progress page is redrawn only when the percentage changes, so 41, 41, 42 sends two pages.
  TBrisvalKernelIndusFlash::Result r = flash.FlashAll([&](int percent) {
    if (percent == shown) return;
    shown = percent;
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", percent);
    ShowPage("UPDATE_TITLE", "UPDATING", "UPDATE_WAIT", nullptr, TMAString(text));
  });
  step = 5;
  // A failure names the partition key at flash.failedIndex and ends the test.
  if (r != TBrisvalKernelIndusFlash::kOk) {
    TMAString which(" ");
    which += TMAString(TBrisvalKernelIndusFlash::kPartitions[flash.failedIndex].key);
    Console("UPDATE_FAILED");
    ShowPage("UPDATE_TITLE", "UPDATE_FAILED", "FINISH", nullptr, which);
    return;
  }
  Console("UPDATE_END");
  ShowPage("UPDATE_TITLE", "UPDATE_END", "FINISH", nullptr);
  if (play != nullptr) {
    if (play->IsPlaying()) play->Stop();
    (void)play->PlayFile(TMAString("AnyFile"), TMAString("AnyFile"), false, true);
  }
  active = 1;
}

void TBrisvalKernelIndus::OnKeyRight(uint8_t, uint8_t) {
  // During the button test with the joystick group on, Right is test key 3 instead of navigation.
  if (groups[kJoystick] && step == 2) {
    OnTestKey(3);
    return;
  }
  // Right moves on from the Wi-Fi, audio and sticker steps; at the update step it stops playback
  // and starts writing.
  if (step == 0 || step == 1 || step == 4) {
    Continue();
  } else if (step == 3) {
    if (play != nullptr && play->IsPlaying()) play->Stop();
    FlashAll();
  }
}

void TBrisvalKernelIndus::OnKeySelect(uint8_t, uint8_t) {
  if (groups[kJoystick] && step == 2) {
    OnTestKey(4);
    return;
  }
  // Select toggles playback while audio is pending or shown. On the Wi-Fi step it moves on only
  // when no steps are left, as the print button.
  if (groups[kAudio] || step == 1) {
    RunAudioTest();
  } else if ((groups[kWifiAndSticker] || step == 0) && remaining == 0) {
    Continue();
  }
}

void TBrisvalKernelIndus::OnKeyPreset(uint8_t preset, uint8_t, uint8_t) {
  // Presets 1..4 map to test keys 5..8 and presets 5..8 to 11..14, skipping Home (9) and Fav (10);
  // other presets are ignored.
  if (preset >= 1 && preset <= 4) OnTestKey(4 + preset);
  if (preset >= 5 && preset <= 8) OnTestKey(6 + preset);
}

void TBrisvalKernelIndus::OnTestKey(int key) {
  // A key counts only during the button test and only for an enabled group.
  if (step != 2 || key < 0 || key >= kKeys || !groups[kTestKeys[key].group]) return;
  auto count = [&] {
    // A key is counted once; pressing it again only shows its picture again.
    if (keyDone[key]) return;
    keyDone[key] = 1;
    ++keysPassed;
    Console(kTestKeys[key].text);
  };
  auto picture = [&] {
    if (!pictures[key].empty()) SendPictureFile(TMAString(pictures[key].c_str()));
  };
  // Volume keys (15 up, 16 down) flip the network icon between off and level 50 on each press. A
  // key counts after three presses of that same key, and its press counter then starts over.
  if (kTestKeys[key].group == kVolumeAndLeds) {
    int& presses = key == 15 ? volumeUpPresses : volumeDownPresses;
    ++presses;
    SendNetworkIcon(ledOn ? ShowLink::NetworkIcon::kOff : ShowLink::NetworkIcon::kLevel50);
    ledOn = ledOn ? 0 : 1;
    if (presses >= 3) {
      count();
      picture();
      presses = 0;
    }
  } else if (key == 4) {
    count();
    picture();
    ToggleLcd();
  } else if (key >= 5 && key != 9 && key != 10) {
    count();
    picture();
  } else {
    picture();
    count();
  }
  // Once every expected key is counted, the button groups end together and the test moves on,
  // unless the sticker was already requested.
  if (keysPassed == keysExpected && !stickerRequested) {
    groups[kJoystick] = groups[kKeypad] = groups[kVolumeAndLeds] = 0;
    Continue();
  }
}

void TBrisvalKernelIndus::ToggleLcd() {
  // The device is opened at each toggle; if it cannot be opened, nothing changes, lcdOn included.
  LcdDevice lcd;
  if (!lcd.Open()) return;
  if (lcdOn) {
    lcdOn = 0;
    lcd.Request(LcdDevice::kRequestOff, 0);
    lcd.Request(LcdDevice::kRequestBrightness, 0);
  } else {
    lcdOn = 1;
    lcd.Request(LcdDevice::kRequestInit, 0);
    lcd.Request(LcdDevice::kRequestBrightness, 100);
  }
}
