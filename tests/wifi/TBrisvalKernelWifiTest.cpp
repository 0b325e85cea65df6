// The Wi-Fi screen: its texts, the saved settings and keys, the order of
// the access-point list, the network state it reports, and the automatic
// reconnection after a loss.

#include <gtest/gtest.h>
#include <sys/select.h>

#include <cstdio>

#include "framework/text/TMAIniFile.h"
#include "kernel/settings/TBrisvalKernelWifi.h"
#include "platform/FakeClock.h"
#include "tests/kernel/KernelTestSupport.h"
#include "tests/wifi/WifiTestSandbox.h"

namespace {

// Records each network state report as "NetworkUp" or "NetworkDown" in the fake tool's calls, next
// to its other records, so tests can count them with Count.
class NetworkTool : public FakeTool {
 public:
  void SetNetworkState(bool up) override { calls.push_back(up ? "NetworkUp" : "NetworkDown"); }
};

// Stands in for the screen's owner and counts only finish notices; OnButtonNext is ignored.
class Finished : public TBrisvalKernelButtonListener {
 public:
  void OnButtonFinished(TBrisvalKernelButton*) override { finished++; }
  void OnButtonNext(TBrisvalKernelButton*) override {}
  int finished = 0;
};

TEST(WifiTextsTest, KeyAndAddressConversions) {
  const struct {
    const char* hex;
    const char* text;
  } hexCases[] = {{"414243", "ABC"},
                  {"41420043", "AB"},       // ends at a NUL byte
                  {"41421F43", "AB"},       // ... at a control byte
                  {"41429F43", "AB"},       // ... at 127-159
                  {"41A0E9", "A\xA0\xE9"},  // 160-255 stay
                  {"00000000000000000000000000", ""}};
  for (const auto& c : hexCases)
    EXPECT_STREQ(TBrisvalKernelWifi::HexToText(c.hex).GetString(), c.text) << c.hex;
  // TextToHex writes two uppercase hex digits per byte, the reverse of the first case above.
  EXPECT_STREQ(TBrisvalKernelWifi::TextToHex("ab~").GetString(), "61627E");

  // NormalizeAddress drops leading zeros and reduces each octet modulo 256: 300 gives 44, 256
  // gives 0 and 999 gives 999 - 768 = 231. An entry not in three-digit form, like the last case,
  // gives "".
  const struct {
    const char* entry;
    const char* plain;
  } addressCases[] = {{"192.168.001.010", "192.168.1.10"},
                      {"000.000.000.000", "0.0.0.0"},
                      {"300.256.255.999", "44.0.255.231"},
                      {"192.168.1.10", ""}};
  for (const auto& c : addressCases)
    EXPECT_STREQ(TBrisvalKernelWifi::NormalizeAddress(c.entry).GetString(), c.plain) << c.entry;
}

// KeySection names each network's settings section "AP-" plus its name. It escapes bytes the file
// cannot hold, so a newline becomes %0A while a literal "a%0Ab" must still land elsewhere.
TEST(WifiTextsTest, NamesThatDifferOnlyInBytesTheFileCannotHoldGetTheirOwnSections) {
  const std::vector<std::string> names = {"a b", std::string("a\nb"), "a\rb", "a]b", "a%0Ab", "a[b",
                                          "ab"};
  std::vector<std::string> sections;
  for (const auto& n : names) {
    TMAString name;
    name.SetData(n.data(), static_cast<int>(n.size()));
    sections.push_back(TBrisvalKernelWifi::KeySection(name).GetString());
  }
  // Checks every pair of the seven names, so no two sections may be equal.
  for (size_t i = 0; i < sections.size(); i++)
    for (size_t j = i + 1; j < sections.size(); j++)
      EXPECT_NE(sections[i], sections[j]) << i << " " << j;
  EXPECT_EQ(sections[0], "AP-a b");
  EXPECT_EQ(sections[1], "AP-a%0Ab");

  // And they survive a save and a load of the file.
  WifiTestSandbox sandbox;
  {
    // The block ends the writer's life before the reader below opens the same file.
    TMAIniFile ini(TBrisvalKernelWifi::kSettingsFile, false);
    for (size_t i = 0; i < sections.size(); i++)
      ini.WriteString(sections[i].c_str(), "WPAKey", ("key" + std::to_string(i)).c_str());
  }
  TMAIniFile ini(TBrisvalKernelWifi::kSettingsFile, true);
  for (size_t i = 0; i < sections.size(); i++)
    EXPECT_STREQ(ini.ReadString(sections[i].c_str(), "WPAKey").GetString(),
                 ("key" + std::to_string(i)).c_str());
}

// Each test starts with a neighbourhood of two access points, Home (WPA) and Cafe (open, signal
// 90), and a screen wired to the captured display, the recording tool and the fake clock.
class WifiScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.SetNow(int64_t(1767225600) * 1000000);
    sandbox.Write("radio/neighbourhood.json",
                  Neighbourhood({AccessPointJson("Home", "02:00:00:00:00:01", "WPA", "home key 1"),
                                 AccessPointJson("Cafe", "02:00:00:00:00:02", "open", "", 90)}));
    screen = new TBrisvalKernelWifi(&display.client, &tool, nullptr, nullptr, clock);
    // Lets tests see when the screen reports itself finished to its owner.
    screen->owner = &owner;
  }
  void TearDown() override { delete screen; }

  // Sets the chosen network directly, without going through the list.
  void Choose(const char* essid, const char* address, const char* security, uint8_t secured) {
    screen->chosen.essid = essid;
    screen->chosen.address = address;
    screen->chosen.security = security;
    screen->chosen.secured = secured;
  }
  // Runs one pass with no descriptor ready, so only the work that does not wait on a descriptor
  // happens. The tests drive that work with the clock.
  void Pass() {
    fd_set ready;
    FD_ZERO(&ready);
    screen->HandleFds(ready);
  }
  // Counts exact matches only, so the text must match the tool's record in full.
  int Count(const std::string& call) {
    return static_cast<int>(std::count(tool.calls.begin(), tool.calls.end(), call));
  }

  WifiTestSandbox sandbox;
  FakeClock clock;
  DisplayCapture display;
  NetworkTool tool;
  Finished owner;
  TBrisvalKernelWifi* screen = nullptr;
};

// Only SetUp has run, so the file, its owner-only mode and these defaults all come from building
// the screen.
TEST_F(WifiScreenTest, SettingsFileIsCreatedOwnerOnly) {
  EXPECT_EQ(sandbox.Mode("root/data/sav/BrisvalWifi.ini"), 0600);
  TMAIniFile ini(TBrisvalKernelWifi::kSettingsFile, true);
  EXPECT_STREQ(ini.ReadString("Wifi", "WEPKey").GetString(), "00000000000000000000000000");
  EXPECT_STREQ(ini.ReadString("Network", "Address").GetString(), "000.000.000.000");
  EXPECT_EQ(ini.ReadInt("Network", "Dhcp"), 1);
}

// Sorting puts the saved network first despite its signal of 10, then orders by falling signal. Of
// the two at 40, the later one (Tie B) comes first, and the access point with an empty name is not
// among the walked entries.
TEST_F(WifiScreenTest, ListPutsSavedNetworksFirstThenSignalLaterFirst) {
  sandbox.Write(
      "radio/neighbourhood.json",
      Neighbourhood({AccessPointJson("Weak saved", "02:00:00:00:00:01", "WPA", "k", 10),
                     AccessPointJson("Strong", "02:00:00:00:00:02", "open", "", 100),
                     AccessPointJson("Tie A", "02:00:00:00:00:03", "WEP", "0011223344", 40),
                     AccessPointJson("Tie B", "02:00:00:00:00:04", "open", "", 40),
                     AccessPointJson("", "02:00:00:00:00:05", "open", "", 99)}));
  {
    TMAIniFile ini(TBrisvalKernelWifi::kSettingsFile, false);
    ini.WriteString("AP-Weak saved", "WPAKey", "k");
  }
  screen->Enter(0);
  screen->SetDisconnectedMode(1);
  screen->Draw();
  // Entries from the selection, walking down: the records' names, and the
  // entry to continue without network (value 0) last.
  std::vector<std::string> entries;
  // Walks five entries down the selection: four networks and the continue-without-network entry.
  for (int i = 0; i < 5; i++) {
    const intptr_t value = screen->GetSelectedListValue();
    // Each list value is the address of an access-point record held as an integer; 0 marks the
    // continue entry.
    entries.push_back(
        value == 0 ? "-" : reinterpret_cast<TMAWirelessAccessPoint*>(value)->essid.GetString());
    screen->SelectNextListItem();
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"Weak saved", "Strong", "Tie B", "Tie A", "-"}));
  EXPECT_EQ(screen->page, TBrisvalKernelWifi::kPageList);
}

TEST_F(WifiScreenTest, NamesAreListedInTheDisplaysLatin1) {
  // Names as the neighbourhood holds them (JSON; "\udcXX" is the lone byte
  // XX) and as the list shows them.
  const struct {
    const char* json;
    const char* shown;
  } names[] = {
      {"\\u00e9t\\u00e9 caf\\u00e9", "\xE9t\xE9 caf\xE9"},
      {"\\u65e5\\u672c \\u20ac", "?? ?"},
      {"caf\\udce9", "caf?"},
      {"tab\\u0009x", "tab?x"},
  };
  std::vector<std::string> aps;
  for (const auto& n : names)
    aps.push_back(AccessPointJson(n.json, "02:00:00:00:00:0" + std::to_string(aps.size() + 1),
                                  "open", "", 60 + static_cast<int>(aps.size())));
  sandbox.Write("radio/neighbourhood.json", Neighbourhood(aps));
  // Discards earlier output so the trace holds only this screen's drawing.
  display.Drain();
  screen->Enter(0);
  screen->Draw();
  const std::vector<std::string> lines = display.Trace();
  for (const auto& n : names) {
    // In a drawn row, a name sits between " '" and "' ".
    const std::string row = std::string(" '") + n.shown + "' ";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(row) != std::string::npos; }))
        << n.shown;
  }
}

TEST_F(WifiScreenTest, StartConnectsTheSavedNetworkAndReportsItUp) {
  Choose("Home", "02:00:00:00:00:01", "WPA", 1);
  {
    TMAIniFile ini(TBrisvalKernelWifi::kSettingsFile, false);
    ini.WriteString("AP-Home", "WPAKey", "home key 1");
  }
  screen->Start(0, 0);
  EXPECT_EQ(screen->networkUp, 1);
  EXPECT_EQ(screen->connectSucceeded, 1);
  // Connecting with the saved key shows exactly one connected pop-up and reports the network up
  // exactly once.
  EXPECT_EQ(Count("ShowPopup 1 1 WIRELESS_CONNECTED"), 1);
  EXPECT_EQ(Count("NetworkUp"), 1);
  // The closing pop-up's end finishes the screen for its owner.
  screen->AfterLeave();
  EXPECT_EQ(owner.finished, 1);
}

TEST_F(WifiScreenTest, WpaKeyEntryDropsOneTrailingSpaceAndSavesOwnerOnly) {
  Choose("Home", "02:00:00:00:00:01", "WPA", 1);
  screen->ShowKeyPage();
  EXPECT_EQ(screen->page, TBrisvalKernelWifi::kPageKey);
  // "home key 1 " is stored as "home key 1": only the one trailing space goes.
  screen->SetInputText("home key 1 ", 64);
  screen->OnKeySelect(0, 0);  // no marker at the cursor: the key is stored
  EXPECT_EQ(screen->page, TBrisvalKernelWifi::kPageHelp);
  TMAIniFile ini(TBrisvalKernelWifi::kSettingsFile, true);
  EXPECT_STREQ(ini.ReadString("AP-Home", "WPAKey").GetString(), "home key 1");
  EXPECT_EQ(sandbox.Mode("root/data/sav/BrisvalWifi.ini"), 0600);
}

// The rows a menu screen places, as the display reads them: each MENU_ROW's
// row bit counts only within the row count of the MENU_LAYOUT before it (a
// bit beyond it lands on no row). Gives "row:text" for each placed row.
std::vector<std::string> PlacedMenuRows(const std::vector<std::string>& trace) {
  std::vector<std::string> rows;
  int count = 0;  // the display's count before the screen: none
  for (const std::string& line : trace) {
    unsigned a = 0, b = 0;
    // A layout line: the highest of the low four bits of b sets the row count, e.g. b=0x3 gives 2
    // rows. Higher bits are ignored.
    if (std::sscanf(line.c_str(), "11 a%x b%x", &a, &b) == 2) {
      for (int bit = 0; bit < 4; bit++)
        if (b & (1u << bit)) count = bit + 1;
    } else if (std::sscanf(line.c_str(), "0f a%x b%x", &a, &b) == 2) {
      // A row line: the highest of the low four bits gives its row, so 0x2 is row 2. With no bit
      // set, row stays 0 and is dropped below.
      int row = 0;
      for (int bit = 0; bit < 4; bit++)
        if (b & (1u << bit)) row = bit + 1;
      const size_t quote = line.find('\'');
      // The text runs from after the first quote to one byte before the end, which drops the
      // closing quote.
      if (row >= 1 && row <= count && quote != std::string::npos)
        rows.push_back(std::to_string(row) + ":" + line.substr(quote + 1, line.size() - quote - 2));
    }
  }
  return rows;
}

TEST_F(WifiScreenTest, HelpPageShowsBothItsRowsAfterAKeyAndForAnOpenNetwork) {
  const std::vector<std::string> both = {"1:<KERNEL_CONFIGURATION_WIFI_HELP_1>",
                                         "2:<KERNEL_CONFIGURATION_WIFI_HELP_2>"};
  // A WPA key confirmed on the key page.
  Choose("Home", "02:00:00:00:00:01", "WPA", 1);
  screen->ShowKeyPage();
  display.Drain();
  // Confirms the key page with its text as left, going straight to the help page.
  screen->OnKeySelect(0, 0);
  ASSERT_EQ(screen->page, TBrisvalKernelWifi::kPageHelp);
  EXPECT_EQ(PlacedMenuRows(display.Trace()), both);
  // An open network: the help page is its first page.
  Choose("Cafe", "02:00:00:00:00:02", "", 0);
  screen->ShowHelpPage();
  EXPECT_EQ(PlacedMenuRows(display.Trace()), both);
}

// A saved address is shown and edited in the address editor's form: any
// other text (a cut line, a number of 64 KiB, control bytes) is the empty
// address, never drawn as it stands.
TEST_F(WifiScreenTest, SavedAddressesNotInTheEditorsFormAreTheEmptyAddress) {
  const struct {
    std::string saved, used;
  } cases[] = {
      {"010.077.000.050", "010.077.000.050"},       {"255.255.255.000", "255.255.255.000"},
      {"256.000.000.001", "000.000.000.000"},       {"10.77.0.50", "000.000.000.000"},
      {"010.077.000.05x", "000.000.000.000"},       {"", "000.000.000.000"},
      {std::string(65536, '9'), "000.000.000.000"}, {"010\x1b[2J077.000.05", "000.000.000.000"}};
  for (const auto& c : cases) {
    // Only the first 24 bytes are traced, so the 65536-byte case stays readable.
    SCOPED_TRACE(c.saved.substr(0, 24));
    {
      TMAIniFile ini(TBrisvalKernelWifi::kSettingsFile, false);
      // The same text goes into all four address keys and the channel, so one case tests every
      // field.
      for (const char* key : {"Address", "Mask", "Gateway", "Dns"})
        ini.WriteString("Network", key, c.saved.c_str());
      ini.WriteString("Wifi", "Channel", c.saved.c_str());
    }
    screen->LoadSettings();
    for (const TMAString* a : {&screen->ipAddress, &screen->mask, &screen->gateway, &screen->dns})
      EXPECT_STREQ(a->GetString(), c.used.c_str());
    // The channel is held to at most 14 whatever text was saved.
    EXPECT_LE(screen->chosen.channel, 14);
  }
}

TEST_F(WifiScreenTest, StaticSetUpSurvivesALossAndTheReconnection) {
  Choose("Cafe", "02:00:00:00:00:02", "", 0);
  screen->dhcp = 0;
  screen->ipAddress = "010.077.000.050";
  screen->mask = "255.255.255.000";
  screen->gateway = "010.077.000.001";
  screen->dns = "010.077.000.001";
  screen->ConnectSaved();
  ASSERT_EQ(screen->networkUp, 1);
  // The system file gets the address without leading zeros, while the screen keeps the three-digit
  // form.
  EXPECT_EQ(sandbox.Read("etc/ip_local"), "10.77.0.50\n");

  // The access point goes: lost at the next poll, down 2 s later.
  const int downBefore = Count("NetworkDown");
  sandbox.Write(
      "radio/neighbourhood.json",
      Neighbourhood({AccessPointJson("Cafe", "02:00:00:00:00:02", "open", "", 90, true, false)}));
  sandbox.Refresh();
  // 1 s on, the poll sees the loss and schedules a reconnection, but the network is still reported
  // up. After 3 s more, past the 2 s delay, it is reported down exactly once.
  clock.Advance(1000000);
  Pass();
  EXPECT_NE(screen->reconnectTime, 0);
  EXPECT_EQ(screen->networkUp, 1);
  clock.Advance(3000000);
  Pass();
  EXPECT_EQ(screen->networkUp, 0);
  EXPECT_EQ(Count("NetworkDown"), downBefore + 1);

  // Back in range; the reconnection comes after more than 1800 s.
  sandbox.Write("radio/neighbourhood.json",
                Neighbourhood({AccessPointJson("Cafe", "02:00:00:00:00:02", "open", "", 90)}));
  sandbox.Refresh();
  // 1790 s after the loss is not yet enough. The next 20 s take it past 1800 s, and the
  // reconnection follows.
  clock.Advance(1790 * 1000000LL);
  Pass();
  EXPECT_EQ(screen->networkUp, 0);
  clock.Advance(20 * 1000000LL);
  Pass();
  EXPECT_EQ(screen->networkUp, 1);
  // A successful reconnection restores the full count of reconnection attempts.
  EXPECT_EQ(screen->reconnectsLeft, TBrisvalKernelWifi::kReconnects);
  // The static set-up stays in force: DHCP is still off, and the saved settings keep the
  // three-digit address.
  EXPECT_EQ(screen->dhcp, 0);
  EXPECT_EQ(sandbox.Read("etc/ip_local"), "10.77.0.50\n");
  TMAIniFile ini(TBrisvalKernelWifi::kSettingsFile, true);
  EXPECT_EQ(ini.ReadInt("Network", "Dhcp"), 0);
  EXPECT_STREQ(ini.ReadString("Network", "Address").GetString(), "010.077.000.050");
}

}  // namespace
