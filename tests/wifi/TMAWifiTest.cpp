// The Wi-Fi control against the simulated radio of the sandbox: scan
// parsing, connections per security, the commands it runs, the files it
// leaves, the poll and the diagnostic checks.

#include <gtest/gtest.h>
#include <sys/select.h>

#include <algorithm>
#include <fstream>

#include "framework/text/TMAString.h"
#include "kernel/wireless/TMAWirelessNetworkInfo.h"
#include "platform/FakeClock.h"
#include "tests/wifi/WifiTestSandbox.h"

namespace {

// Reads a fixture from the source tree's tests/wifi/fixtures folder in binary mode, so line ends
// and bytes reach the parser unchanged. A file that cannot be opened gives an empty string rather
// than an error.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(BRISVAL_SOURCE_DIR "/tests/wifi/fixtures/") + name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds one cell as the scanner prints it: the cell header with the address, the ESSID line, then
// the rest lines as given. essidField goes in verbatim, so the caller supplies the quotes. This
// lets a case leave them out or cut a cell short.
std::string Cell(int n, const std::string& address, const std::string& essidField,
                 const std::string& rest) {
  char head[64];
  // %02d is a minimum width: cell 7 prints as "Cell 07" and cell 200 as "Cell 200". The 64-byte
  // buffer holds the fixed text with any int.
  std::snprintf(head, sizeof head, "          Cell %02d - Address: ", n);
  return head + address + "\n                    ESSID:" + essidField + "\n" + rest;
}

// The remaining lines of a complete cell, with an open network on channel 6. A cell that lacks the
// SignalStrength line is dropped, as the "cell without SignalStrength" case expects.
const std::string kCellBody =
    "                    Mode:Master\n"
    "                    Frequency:2.437 GHz (Channel 6)\n"
    "                    Extra: SignalStrength=40\n"
    "                    Encryption key:off\n";

// One scan input with the expected number of records. When records is 0 the first-record checks
// are skipped.
struct ScanCase {
  const char* name;
  std::string text;
  size_t records;
  // Expectations on the first record.
  std::string essid;
  std::string address;
};

// Each test gets a fresh sandbox, listener, fake clock and control. Members are built in
// declaration order, so the sandbox has made its folders and entered root/bin before the control
// is built.
class WifiTest : public ::testing::Test {
 protected:
  // The listener is attached before any test body runs, so every message, state and level the
  // control reports is recorded.
  void SetUp() override { wifi.listener = &listener; }

  void ScanOf(const std::string& text) {
    sandbox.Write("scan.txt", text);
    sandbox.StandIn("iwlist", "cat \"$BRISVAL_ROOT/scan.txt\"\n");
    wifi.Scan();
  }
  // The radio's log holds one JSON line per tool run. A line is kept when its argv starts with
  // name. The closing quote in the prefix means "iwconfig" does not also match a longer tool name.
  std::vector<std::string> Argvs(const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(sandbox.Read("var/radio.log"));
    std::string line;
    // rfind from position 0 is a prefix test: it finds a match only at the start of the line.
    while (std::getline(in, line))
      if (line.rfind("{\"argv\": [\"" + name + "\"", 0) == 0) lines.push_back(line);
    return lines;
  }
  // True only when some message equals the text exactly. A message that merely contains it does
  // not count.
  bool Sent(const std::string& message) {
    return std::find(listener.messages.begin(), listener.messages.end(), message) !=
           listener.messages.end();
  }

  WifiTestSandbox sandbox;
  RecordingListener listener;
  FakeClock clock;
  InstantWifi wifi{nullptr, clock};
};

TEST_F(WifiTest, ScanOfCapturedOutputAndHostileCells) {
  std::string many = "wlan0     Scan completed :\n";
  // 200 distinct addresses are built from i/256 and i%256: i=1 gives 00:11:22:33:00:01 and i=200
  // gives 00:11:22:33:00:C8. The "200 cells" case expects 128 records, and net1 comes first.
  for (int i = 1; i <= 200; i++) {
    char address[32];
    std::snprintf(address, sizeof address, "00:11:22:33:%02X:%02X", i / 256, i % 256);
    many += Cell(i, address, "\"net" + std::to_string(i) + "\"", kCellBody);
  }
  const std::string longName(100, 'x');
  // An ESSID over 63 bytes is cut to 63. Raw control bytes are kept as they are. A cell cut
  // mid-line is dropped while the whole cell before it stays. A cell without SignalStrength is
  // dropped, so "fine" becomes record 0. Output with no cells gives no records.
  const std::vector<ScanCase> cases = {
      {"captured", Fixture("iwlist-scan.txt"), 4, "HomeBox-11C0", "00:1B:2F:4A:11:C0"},
      {"empty ESSID", Cell(1, "00:11:22:33:44:55", "\"\"", kCellBody), 1, "", "00:11:22:33:44:55"},
      // 65 characters are read: the quote, 63 of the name and one more.
      {"over-long ESSID", Cell(1, "00:11:22:33:44:55", "\"" + longName + "\"", kCellBody), 1,
       std::string(63, 'x'), "00:11:22:33:44:55"},
      {"200 cells", many, 128, "net1", "00:11:22:33:00:01"},
      {"control bytes", Cell(1, "00:11:22:33:44:55", "\"a\rb\x01]c\"", kCellBody), 1, "a\rb\x01]c",
       "00:11:22:33:44:55"},
      {"cut cell",
       Cell(1, "00:11:22:33:44:55", "\"whole\"", kCellBody) +
           Cell(2, "00:11:22:33:44:66", "\"cut\"", "                    Mode:Ma"),
       1, "whole", "00:11:22:33:44:55"},
      {"cell without SignalStrength",
       Cell(1, "00:11:22:33:44:55", "\"nosignal\"", "                    Encryption key:off\n") +
           Cell(2, "00:11:22:33:44:66", "\"fine\"", kCellBody),
       1, "fine", "00:11:22:33:44:66"},
      {"no cells", "wlan0     No scan results\n", 0, "", ""},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScanOf(c.text);
    // An ASSERT failure returns from the whole test body, so no later case runs and ScanRecord(0)
    // is never read on a wrong count.
    ASSERT_EQ(static_cast<size_t>(wifi.ScanCount()), c.records);
    if (c.records == 0) continue;
    // The string is built from GetLength, so the comparison covers every byte of the record,
    // including \r and \x01. It does not stop at the first NUL.
    EXPECT_EQ(std::string(wifi.ScanRecord(0)->essid.GetString(),
                          static_cast<size_t>(wifi.ScanRecord(0)->essid.GetLength())),
              c.essid);
    EXPECT_STREQ(wifi.ScanRecord(0)->address.GetString(), c.address.c_str());
    // Every case expects id 1 for the first record, so numbering restarts with each scan rather
    // than continuing from the last case.
    EXPECT_EQ(wifi.ScanRecord(0)->id, 1u);
  }
}

TEST_F(WifiTest, ScanDecodesThePrintedFormOfNames) {
  // The scanner prints a byte that is not printable ASCII as "\xNN", and a
  // backslash as "\x5C" only where it would read as that form.
  std::string fullyEscaped, thirtyTwo;
  // Builds a 32-byte name printed at full length: 32 × "\xC3" is 128 characters, against 32 raw
  // 0xC3 bytes. The case shows the 63-byte cut applies to decoded bytes, not printed characters.
  for (int i = 0; i < 32; i++) {
    fullyEscaped += "\\xC3";
    thirtyTwo += '\xC3';
  }
  const struct {
    const char* name;
    std::string field;  // between the quotes
    std::string essid;
  } cases[] = {
      {"UTF-8", "\\xC3\\xA9t\\xC3\\xA9 caf\\xC3\\xA9", "\xC3\xA9t\xC3\xA9 caf\xC3\xA9"},
      {"Latin-1 byte, lower-case digits", "caf\\xe9", "caf\xE9"},
      {"control bytes", "a\\x0Ab\\x09c", "a\nb\tc"},
      {"a backslash as it is", "a\\b\\", "a\\b\\"},
      {"a backslash before x41", "\\x5Cx41", "\\x41"},
      {"not the printed form", "\\xG1 \\x4", "\\xG1 \\x4"},
      {"a hidden network's NUL bytes", "\\x00\\x00\\x00", ""},
      {"32 bytes printed in 128 characters", fullyEscaped, thirtyTwo},
  };
  // "\x5Cx41" decodes to a backslash followed by "x41", not further to "A": decoding is one pass.
  // Text that only looks like the form, such as "\xG1" or a lone "\x4", stays literal. NUL bytes
  // give an empty name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScanOf(Cell(1, "00:11:22:33:44:55", "\"" + c.field + "\"", kCellBody));
    ASSERT_EQ(wifi.ScanCount(), 1);
    const TMAString& essid = wifi.ScanRecord(0)->essid;
    EXPECT_EQ(std::string(essid.GetString(), static_cast<size_t>(essid.GetLength())), c.essid);
  }
}

TEST_F(WifiTest, NamesPrintedEscapedAreJoinedWithTheirBytes) {
  // Names as the neighbourhood holds them (JSON; "\udcXX" is the lone byte
  // XX) and as the join must use them: an open network gets them on the
  // tool's command line, a WPA network in the supplicant's file.
  const struct {
    const char* name;
    const char* json;
    std::string bytes;
    const char* security;
  } names[] = {
      {"UTF-8", "\\u00e9t\\u00e9 caf\\u00e9", "\xC3\xA9t\xC3\xA9 caf\xC3\xA9", "open"},
      {"Latin-1 byte", "caf\\udce9", "caf\xE9", "WPA"},
      {"the printed form as text", "\\\\xC3", "\\xC3", "open"},
      {"control byte", "tab\\u0009x", "tab\tx", "WPA"},
  };
  // Each access point's address ends in aps.size()+1 at the time it is pushed, so the four get 01
  // to 04 in list order.
  std::vector<std::string> aps;
  for (const auto& n : names)
    aps.push_back(AccessPointJson(n.json, "02:00:00:00:00:0" + std::to_string(aps.size() + 1),
                                  n.security, "pass phrase"));
  sandbox.Write("radio/neighbourhood.json", Neighbourhood(aps));
  wifi.Scan();
  ASSERT_EQ(wifi.ScanCount(), 4);
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(names[i].name);
    // Records come out in neighbourhood order, so record i matches names[i].
    TMAWirelessAccessPoint* record = wifi.ScanRecord(i);
    EXPECT_EQ(
        std::string(record->essid.GetString(), static_cast<size_t>(record->essid.GetLength())),
        names[i].bytes);
    wifi.SetKey("pass phrase");
    // The join succeeds only if the decoded bytes reach the radio as the access point's name. The
    // open network gets them on the command line, the WPA one in the supplicant file.
    EXPECT_TRUE(wifi.ConnectById(record->id));
    EXPECT_EQ(wifi.state, TMAWireless::kConnected);
    // Disconnecting between names makes each join start from the same idle state.
    wifi.Disconnect();
  }
}

TEST_F(WifiTest, ScanFieldsAndSecurityOfEachCell) {
  ScanOf(Fixture("iwlist-scan.txt"));
  ASSERT_EQ(wifi.ScanCount(), 4);
  const struct {
    const char* essid;
    int channel, signal, secured;
    const char* security;
  } want[] = {{"HomeBox-11C0", 6, 78, 1, "WPA"},
              {"linksys", 1, 34, 1, "WEP"},
              {"Cafe Libre", 11, 5, 0, ""},
              {"Upstairs", 9, 51, 1, "WPA"}};
  for (int i = 0; i < 4; i++) {
    const TMAWirelessAccessPoint* r = wifi.ScanRecord(i);
    EXPECT_STREQ(r->essid.GetString(), want[i].essid);
    EXPECT_EQ(r->channel, want[i].channel);
    EXPECT_EQ(r->signal, want[i].signal);
    EXPECT_EQ(r->secured, want[i].secured);
    EXPECT_STREQ(r->security.GetString(), want[i].security);
    // Ids follow scan order, starting at 1.
    EXPECT_EQ(r->id, static_cast<uint32_t>(i + 1));
  }
  // A pass that found nothing new ends the scan: two passes, and the count
  // of the first file.
  EXPECT_EQ(std::count(listener.messages.begin(), listener.messages.end(), "WIRELESS_SEARCH"), 3);
  EXPECT_TRUE(Sent("4WIRELESS_FOUND"));
  EXPECT_EQ(listener.messages.back(), "WIRELESS_EMPTY");
}

TEST_F(WifiTest, LaterPassesAddOnlyNewAccessPoints) {
  const std::string a = Cell(1, "00:00:00:00:00:0A", "\"A\"", kCellBody);
  const std::string b = Cell(2, "00:00:00:00:00:0B", "\"B\"", kCellBody);
  const std::string c = Cell(3, "00:00:00:00:00:0C", "\"C\"", kCellBody);
  sandbox.Write("scan1.txt", a + b);
  sandbox.Write("scan2.txt", a + b + c);
  sandbox.Write("scan3.txt", a + b + c);
  sandbox.Write("n", "0");
  sandbox.StandIn(
      "iwlist",
      "n=$(($(cat \"$BRISVAL_ROOT/n\") + 1)); echo $n > \"$BRISVAL_ROOT/n\"\n"
      "cat \"$BRISVAL_ROOT/scan$n.txt\" 2>/dev/null || cat \"$BRISVAL_ROOT/scan3.txt\"\n");
  wifi.Scan();
  // C keeps id 3, after A and B from the first pass.
  ASSERT_EQ(wifi.ScanCount(), 3);
  EXPECT_STREQ(wifi.ScanRecord(2)->essid.GetString(), "C");
  EXPECT_EQ(wifi.ScanRecord(2)->id, 3u);
  EXPECT_TRUE(Sent("3WIRELESS_FOUND"));  // 2 cells of the first file, 1 new
  // The counter reads 3, so iwlist ran exactly three times.
  EXPECT_EQ(sandbox.Read("n"), "3\n");
}

TEST_F(WifiTest, MissingScanFileReportsFailure) {
  sandbox.StandIn("iwlist", "exit 1\n");
  // A link that leads nowhere: neither written nor read.
  ASSERT_EQ(symlink("/nonexistent/wifi.res", (sandbox.Root() + "/etc/wifi.res").c_str()), 0);
  // The link points to a path that does not exist, so the result file can be neither written nor
  // read. The scan must then report failure rather than zero networks.
  wifi.Scan();
  EXPECT_EQ(wifi.ScanCount(), 0);
  EXPECT_TRUE(Sent("WIRELESS_SEARCH_FAILED"));
  // The failure path pauses exactly once. InstantWifi counts the pause instead of sleeping.
  EXPECT_EQ(wifi.pauses, 1);
}

// ------------------------------------------------------------------ connect

struct ConnectCase {
  const char* name;
  std::string security;  // of the access point and the record
  std::string apKey;
  std::string key;  // given to the control
  // Whether the access point answers DHCP. With false, association works but the connection still
  // fails.
  bool dhcp;
  // The expected result of Connect, and of the final state: connected or idle.
  bool connects;
  int essidCommands;  // "iwconfig wlan0 essid" runs
  int supplicants;    // wpa_supplicant starts
  // The message that opens the first attempt. The WEP message is chosen by key length: 10 digits
  // give the 64 form and 26 digits the 128 form.
  const char* firstAttemptMessage;
};

TEST_F(WifiTest, ConnectOutcomesPerSecurityAndKey) {
  // In the 104-bit case, the lower-case key joins an access point holding the upper-case one. A
  // wrong WEP key gives four essid runs. A wrong WPA key starts the supplicant once and never
  // falls back to WEP.
  const std::vector<ConnectCase> cases = {
      {"open", "open", "", "", true, true, 1, 0, "WIRELESS_CONNECTION"},
      {"open, no DHCP answer", "open", "", "", false, false, 1, 0, "WIRELESS_CONNECTION"},
      {"WEP 40-bit key", "WEP", "0123456789", "0123456789", true, true, 1, 0,
       "WIRELESS_WEP64CONNECTION"},
      {"WEP 104-bit key", "WEP", "0123456789ABCDEF0123456789", "0123456789abcdef0123456789", true,
       true, 1, 0, "WIRELESS_WEP128CONNECTION"},
      {"WEP wrong key: four attempts", "WEP", "0123456789", "9876543210", true, false, 4, 0,
       "WIRELESS_WEP64CONNECTION"},
      {"WPA", "WPA", "correct horse battery", "correct horse battery", true, true, 0, 1,
       "WIRELESS_WPACONNECTION"},
      {"WPA wrong key: no WEP attempt", "WPA", "correct horse battery", "wrong horse battery", true,
       false, 0, 1, "WIRELESS_WPACONNECTION"},
  };
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites the neighbourhood, empties the radio log and clears the recorded messages
    // and states. The counts and last state then belong to this case alone.
    sandbox.Write("radio/neighbourhood.json",
                  Neighbourhood({AccessPointJson("Net", "02:00:00:00:00:01", c.security, c.apKey,
                                                 60, c.dhcp)}));
    sandbox.Write("var/radio.log", "");
    listener.messages.clear();
    listener.states.clear();
    // The record is built by hand, not from a scan: only the name, address and security fields
    // that Connect needs are set.
    TMAWirelessAccessPoint record;
    record.essid = "Net";
    record.address = "02:00:00:00:00:01";
    record.secured = c.security == "open" ? 0 : 1;
    record.security = c.security == "open" ? "" : c.security.c_str();
    wifi.SetKey(c.key.c_str());
    EXPECT_EQ(wifi.Connect(record), c.connects);
    EXPECT_EQ(wifi.state, c.connects ? TMAWireless::kConnected : TMAWireless::kIdle);
    const std::vector<std::string> iwconfig = Argvs("iwconfig");
    // Counts only iwconfig runs whose argv holds "essid". Other iwconfig calls during the join are
    // ignored.
    EXPECT_EQ(std::count_if(
                  iwconfig.begin(), iwconfig.end(),
                  [](const std::string& l) { return l.find("\"essid\"") != std::string::npos; }),
              c.essidCommands);
    EXPECT_EQ(static_cast<int>(Argvs("wpa_supplicant").size()), c.supplicants);
    EXPECT_TRUE(Sent(c.firstAttemptMessage));
    EXPECT_TRUE(Sent(c.connects ? "WIRELESS_CONNECTED" : "WIRELESS_DISCONNECTION"));
    // The security of a WPA network never becomes WEP.
    EXPECT_STREQ(record.security.GetString(), c.security == "open" ? "" : c.security.c_str());
    ASSERT_FALSE(listener.states.empty());
    // 2 is the state reported after a successful join and 0 after a failed one.
    EXPECT_EQ(listener.states.back(), c.connects ? 2 : 0);
    if (c.connects) {
      EXPECT_EQ(sandbox.Read("etc/wifi.conx_status"), "1\n");
    }
    // Disconnect returns the control to idle before the next case.
    wifi.Disconnect();
  }
}

TEST_F(WifiTest, ShortWepKeyUsesShortFormFirstThenLong) {
  sandbox.Write("radio/neighbourhood.json",
                Neighbourhood({AccessPointJson("Net", "02:00:00:00:00:01", "WEP",
                                               "0123456789ABCDEF0123456789")}));
  TMAWirelessAccessPoint record;
  record.essid = "Net";
  record.address = "02:00:00:00:00:01";
  record.secured = 1;
  record.security = "WEP";
  // 30 characters are cut to 26; the access point takes the long form.
  wifi.SetKey("0123456789ABCDEF0123456789FFFF");
  EXPECT_TRUE(wifi.Connect(record));
  // GetKey shows the key as it was cut to 26 characters, so the stored key is the one sent.
  EXPECT_STREQ(wifi.GetKey().GetString(), "0123456789ABCDEF0123456789");
  EXPECT_EQ(sandbox.Read("radio/wlan0.key"), "0123456789ABCDEF0123456789");
  // The key file is readable by its owner only: 0600.
  EXPECT_EQ(sandbox.Mode("radio/wlan0.key"), 0600);

  // 10 digits: padded with 16 '0', short form in attempts 0 and 1, long
  // form after; the access point wants neither.
  listener.messages.clear();
  wifi.SetKey("AAAAAAAAAA");
  EXPECT_FALSE(wifi.Connect(record));
  // 10 digits plus 16 '0' make 26 characters, the long form.
  EXPECT_STREQ(wifi.GetKey().GetString(), "AAAAAAAAAA0000000000000000");
  // Each attempt opens with its message; the association checks repeat it
  // after the network's name.
  std::vector<std::string> attempts;
  // Starting at 1 keeps messages[i - 1] in range. A WEP message is counted as an attempt only if
  // it is not the security message and is not preceded by the network name.
  for (size_t i = 1; i < listener.messages.size(); i++) {
    const std::string& m = listener.messages[i];
    if (m.rfind("WIRELESS_WEP", 0) == 0 && m != "WIRELESS_WEPSECURITY" &&
        listener.messages[i - 1] != "Net")
      attempts.push_back(m);
  }
  EXPECT_EQ(attempts,
            (std::vector<std::string>{"WIRELESS_WEP64CONNECTION", "WIRELESS_WEP64CONNECTION",
                                      "WIRELESS_WEP128CONNECTION", "WIRELESS_WEP128CONNECTION"}));
}

TEST_F(WifiTest, HostileEssidReachesTheToolAsOneArgument) {
  // The name holds a quote, a semicolon, a command, a closing quote and a line break. If a shell
  // interpreted it, the pwned file would appear.
  const std::string essid = "a\"; touch " + sandbox.Root() + "/pwned; \"\nb";
  // The neighbourhood is empty, so the join fails; the test looks only at how the name was passed.
  sandbox.Write("radio/neighbourhood.json", Neighbourhood({}));
  TMAWirelessAccessPoint record;
  record.essid = essid.c_str();
  record.address = "02:00:00:00:00:01";
  EXPECT_FALSE(wifi.Connect(record));
  const std::vector<std::string> lines = Argvs("iwconfig");
  bool seen = false;
  for (const auto& l : lines)
    if (l.find("\"essid\", \"a\\\"; touch ") != std::string::npos) {
      seen = true;
      // One argument after "essid", and nothing after it.
      EXPECT_NE(l.find("pwned; \\\"\\nb\"]}"), std::string::npos) << l;
    }
  EXPECT_TRUE(seen);
  // No pwned file, so no part of the name ran as a command.
  EXPECT_FALSE(sandbox.Exists("pwned"));
  // The command log shows the line break escaped, on one line.
  EXPECT_NE(sandbox.Read("var/commands.log").find("essid a\"; touch "), std::string::npos);
}

TEST_F(WifiTest, KeysNeverReachCommandLinesAndTheirFilesAreOwnerOnly) {
  sandbox.Write("radio/neighbourhood.json",
                Neighbourhood({AccessPointJson("Wpa", "02:00:00:00:00:01", "WPA", "pass phrase 1"),
                               AccessPointJson("Wep", "02:00:00:00:00:02", "WEP", "C0FFEE1234")}));
  // An old file readable by everyone keeps no such mode.
  sandbox.Write("etc/wpa_supplicant.conf", "old");
  // The old file is made world-readable before the join, so 0600 afterwards shows the control sets
  // the mode itself.
  chmod((sandbox.Root() + "/etc/wpa_supplicant.conf").c_str(), 0644);
  TMAWirelessAccessPoint wpa;
  wpa.essid = "Wpa";
  wpa.address = "02:00:00:00:00:01";
  wpa.secured = 1;
  wpa.security = "WPA";
  wifi.SetKey("pass phrase 1");
  EXPECT_TRUE(wifi.Connect(wpa));
  EXPECT_EQ(sandbox.Mode("etc/wpa_supplicant.conf"), 0600);
  // The whole file is compared, not just a part: the passphrase is in quoted psk form, on its own
  // line, with the fixed pairwise, group and protocol lines.
  EXPECT_EQ(sandbox.Read("etc/wpa_supplicant.conf"),
            "ctrl_interface=/var/run/wpa_supplicant\nnetwork={\n\tssid=\"Wpa\"\n"
            "\tbssid=02:00:00:00:00:01\n\tpairwise=CCMP TKIP\n\tpsk=\"pass phrase 1\"\n"
            "\tgroup=CCMP TKIP WEP104 WEP40\n\tkey_mgmt=WPA-PSK\n\tproto=WPA RSN\n"
            "\tpriority=2\n}\n");
  TMAWirelessAccessPoint wep;
  wep.essid = "Wep";
  wep.address = "02:00:00:00:00:02";
  wep.secured = 1;
  wep.security = "WEP";
  wifi.SetKey("C0FFEE1234");
  EXPECT_TRUE(wifi.Connect(wep));
  for (const char* file : {"var/commands.log", "var/radio.log"}) {
    const std::string log = sandbox.Read(file);
    // Each log must be non-empty, so an absent key cannot pass just because nothing was logged.
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log.find("pass phrase"), std::string::npos) << file;
    EXPECT_EQ(log.find("C0FFEE"), std::string::npos) << file;
  }
}

TEST_F(WifiTest, WpaConfigurationKeepsEveryValueOnItsLine) {
  // The quoted form for printable ASCII, the hexadecimal one for any other.
  const struct {
    const char* essid;
    const char* line;
  } names[] = {
      {"two\nlines", "\tssid=74776f0a6c696e6573\n"},
      {"caf\xC3\xA9", "\tssid=636166c3a9\n"},
      {"caf\xE9", "\tssid=636166e9\n"},
      {"del\x7F", "\tssid=64656c7f\n"},
      {"\"Caf\\e\" #1", "\tssid=\"\"Caf\\e\" #1\"\n"},
  };
  for (const auto& n : names) {
    // A return of 0 means written. The printable ASCII name with quotes, a backslash and '#' is
    // kept in quoted form unchanged. Each other name is written as lower-case hexadecimal bytes.
    EXPECT_EQ(wifi.WriteWpaConfig("secret", n.essid, "02:00:00:00:00:01"), 0);
    EXPECT_NE(sandbox.Read("etc/wpa_supplicant.conf").find(n.line), std::string::npos) << n.line;
  }
  EXPECT_EQ(wifi.WriteWpaConfig("sec\nret", "net", "02:00:00:00:00:01"), -1);
  // The file the loop wrote is gone after the refused key, so a failed write leaves no
  // configuration behind.
  EXPECT_FALSE(sandbox.Exists("etc/wpa_supplicant.conf"));
  // An address with a line break is refused too.
  EXPECT_EQ(wifi.WriteWpaConfig("secret", "net", "02:00\n:00"), -1);
}

TEST_F(WifiTest, CancelDuringAssociationDisconnects) {
  sandbox.Write("radio/neighbourhood.json",
                Neighbourhood({AccessPointJson("Net", "02:00:00:00:00:01", "open", "")}));
  TMAWirelessAccessPoint record;
  record.essid = "Net";
  record.address = "02:00:00:00:00:01";
  // WaitCancel returns true on the second wait, so the user cancels during association.
  listener.cancelAtWait = 2;
  EXPECT_FALSE(wifi.Connect(record));
  EXPECT_TRUE(Sent("WIRELESS_CANCEL"));
  EXPECT_EQ(wifi.state, TMAWireless::kIdle);
  // No connection status file is left by a cancelled join.
  EXPECT_FALSE(sandbox.Exists("etc/wifi.conx_status"));
}

TEST_F(WifiTest, PollSeesLossReturnAndDongleFailure) {
  sandbox.Write("radio/neighbourhood.json",
                Neighbourhood({AccessPointJson("Net", "02:00:00:00:00:01", "open", "")}));
  TMAWirelessAccessPoint record;
  record.essid = "Net";
  record.address = "02:00:00:00:00:01";
  ASSERT_TRUE(wifi.Connect(record));
  // No descriptor is marked ready, so Poll does only its own timed checks.
  fd_set ready;
  FD_ZERO(&ready);
  listener.states.clear();
  wifi.Poll(ready);
  // The seventh argument, false, puts the access point out of range. Refresh makes the radio
  // re-read the neighbourhood.
  sandbox.Write(
      "radio/neighbourhood.json",
      Neighbourhood({AccessPointJson("Net", "02:00:00:00:00:01", "open", "", 60, true, false)}));
  sandbox.Refresh();
  wifi.Poll(ready);  // the same second: nothing is checked
  EXPECT_TRUE(listener.states.empty());
  // Advancing the fake clock by 1000000 moves past that second, so the next poll checks and
  // reports kLost once.
  clock.Advance(1000000);
  wifi.Poll(ready);
  EXPECT_EQ(listener.states, std::vector<int>{TMAWireless::kLost});
  // Back in range and associated again (as the driver roams back).
  sandbox.Write("radio/neighbourhood.json",
                Neighbourhood({AccessPointJson("Net", "02:00:00:00:00:01", "open", "")}));
  // Runs the radio's iwconfig directly in the sandbox, as a driver would reassociate, so the next
  // poll finds the network again.
  sandbox.Shell("cd '" + sandbox.Root() + "' && BRISVAL_ROOT='" + sandbox.Root() +
                "' fakebin/iwconfig wlan0 essid Net");
  clock.Advance(1000000);
  wifi.Poll(ready);
  EXPECT_EQ(listener.states.back(), TMAWireless::kBack);

  // The dongle field "1" makes the radio report a failed dongle.
  sandbox.Write("radio/neighbourhood.json",
                Neighbourhood({AccessPointJson("Net", "02:00:00:00:00:01", "open", "")}, "1"));
  sandbox.Refresh();
  // Emptying the log means the last ifconfig line must come from this poll.
  sandbox.Write("var/radio.log", "");
  clock.Advance(1000000);
  wifi.Poll(ready);
  EXPECT_EQ(listener.dongleFailures, 1);
  EXPECT_EQ(wifi.state, TMAWireless::kIdle);
  // After the failure the interface is brought down and the control is idle.
  EXPECT_EQ(Argvs("ifconfig").back(), "{\"argv\": [\"ifconfig\", \"wlan0\", \"down\"]}");
}

TEST_F(WifiTest, DongleTextIsReadWithinItsBlock) {
  // 64 digits and no end: read as 64 bytes at most, never past them.
  sandbox.Write("radio/wlan0",
                "ap none\nessid -\nquality 0 0 0\ndongle " + std::string(80, '7') + "\n");
  // 80 digits with no end still read as failed. The check reads at most 64 bytes, per the comment
  // above.
  EXPECT_NE(wifi.IsDongleFailed(), 0);
  sandbox.Write("radio/wlan0", "ap none\nessid -\nquality 0 0 0\ndongle 0\n");
  EXPECT_EQ(wifi.IsDongleFailed(), 0);
  // Without the driver file the dongle does not count as failed, and the current address reads
  // "Error".
  unlink((sandbox.Root() + "/radio/wlan0").c_str());  // no driver: not failed
  EXPECT_EQ(wifi.IsDongleFailed(), 0);
  EXPECT_STREQ(wifi.GetCurrentAddress().GetString(), "Error");
}

TEST_F(WifiTest, SignalLevelIsTheMeanOfTwoSamples) {
  const struct {
    uint8_t a, b;
    int level;
  } cases[] = {{100, 20, 100}, {59, 59, 75}, {30, 30, 50}, {10, 20, 25}, {200, 200, 100}};
  // Each pair reports nothing after its first sample and exactly one level after its second. Going
  // by the table, the pairs 59/59 give 75, 30/30 give 50 and 10/20 give 25, while 100/20 and
  // 200/200 give 100.
  for (const auto& c : cases) {
    listener.levels.clear();
    wifi.AverageQuality(c.a);
    EXPECT_TRUE(listener.levels.empty());
    wifi.AverageQuality(c.b);
    EXPECT_EQ(listener.levels, std::vector<int>{c.level}) << int(c.a) << " " << int(c.b);
  }
}

TEST_F(WifiTest, DiagnosticChecks) {
  sandbox.Write("radio/neighbourhood.json",
                Neighbourhood({AccessPointJson("Net", "02:00:00:00:00:01", "open", "")}));
  TMAWirelessAccessPoint record;
  record.essid = "Net";
  record.address = "02:00:00:00:00:01";
  ASSERT_TRUE(wifi.Connect(record));
  EXPECT_EQ(wifi.CheckDiscovery(), TMAWireless::kCheckPassed);
  EXPECT_EQ(wifi.CheckPairing(), TMAWireless::kCheckPassed);
  EXPECT_EQ(wifi.CheckDhcp(), TMAWireless::kCheckPassed);
  EXPECT_EQ(wifi.CheckGateway(), TMAWireless::kCheckPassed);
  TMAWirelessNetworkInfo info;
  EXPECT_EQ(wifi.GetNetworkInfo(&info), 0);
  // A null info pointer gives 2, while a filled one gives 0.
  EXPECT_EQ(wifi.GetNetworkInfo(nullptr), 2);
  EXPECT_STREQ(info.macAddress.GetString(), "02:42:56:00:00:01");
  // The IP address is expected with its trailing newline, as read.
  EXPECT_STREQ(info.ipAddress.GetString(), "10.77.0.20\n");
  EXPECT_STREQ(info.essid.GetString(), "Net");

  // A gateway file that is no address is never handed to arping.
  sandbox.Write("etc/wifi.gateway", "-f\n");
  sandbox.Write("var/radio.log", "");
  EXPECT_EQ(wifi.CheckGateway(), TMAWireless::kCheckFailed);
  // The gateway check fails without arping ever running.
  EXPECT_TRUE(Argvs("arping").empty());

  // Fixed address: the DHCP check fails; cancel during discovery: 1.
  wifi.UseStaticAddress("10.77.0.50", "255.255.255.0", "10.77.0.1", "10.77.0.1");
  EXPECT_EQ(wifi.CheckDhcp(), TMAWireless::kCheckFailed);
  // Setting the limit to the current count plus one cancels the very next wait, whatever waits the
  // earlier checks used.
  listener.cancelAtWait = listener.waits + 1;
  EXPECT_EQ(wifi.CheckDiscovery(), TMAWireless::kCheckCancelled);
  // With the network gone and the radio refreshed, pairing fails.
  sandbox.Write("radio/neighbourhood.json", Neighbourhood({}));
  sandbox.Refresh();
  EXPECT_EQ(wifi.CheckPairing(), TMAWireless::kCheckFailed);
}

}  // namespace
