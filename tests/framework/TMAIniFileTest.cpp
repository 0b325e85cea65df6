/*
 * Checks how TMAIniFile parses, resolves, escapes and saves INI text, and how AtomicFile clears
 * leftover temporaries. Each test writes raw files into the sandbox, opens them with a path
 * starting with "/", which names a file in the sandbox root, and checks the results through the
 * reader or the raw saved text. Changes reach the disk only when a writable TMAIniFile is
 * destroyed, so writers sit in inner blocks that close before the file is read back. A true second
 * constructor argument opens the file without ever saving it.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/text/TMAIniFile.h"
#include "platform/AtomicFile.h"
#include "tests/support/TestSandbox.h"

namespace {

// Each test works in a fresh folder that is the sandbox root, so "/x.ini"
// names a file inside it as it would on a host build.
class IniFileTest : public ::testing::Test {
 protected:
  // Lists the root's entries in readdir order, leaving out any name starting with a dot, such as
  // "." and "..". Tests use it to prove that no temporary or unwanted file was left; callers sort
  // it when order matters.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    DIR* d = opendir(box.Root().c_str());
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    return names;
  }

  TestSandbox box{"brisval-ini"};
};

// Returns the value as std::string so EXPECT_EQ compares text, not pointers; a missing section or
// key reads as "".
std::string Read(const TMAIniFile& ini, const char* s, const char* k) {
  return ini.ReadString(s, k).GetString();
}

}  // namespace

TEST_F(IniFileTest, LoadingRules) {
  // The stray line before any header belongs to no section. "=nokey" makes an entry with an empty
  // key. Spaces around '=' stay in both key and value.
  const std::string body =
      "stray=before any section\n"
      "[Server]\n"
      "TCPPort=2001\n"
      "# a comment\n"
      "; another\n"
      "\n"
      "Empty=\n"
      "=nokey\n"
      "Quoted=\"two words\"\n"
      "OneQuote=\"\n"
      "Spaced = kept as is \n"
      "[Odd] \n"
      "k=v\n";
  box.Write("lf.ini", body);
  // Inserts '\r' before each '\n', so the CR LF copy must parse exactly like the LF one.
  std::string crlf;
  for (char c : body) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  box.Write("crlf.ini", crlf);

  for (const char* name : {"/lf.ini", "/crlf.ini"}) {
    SCOPED_TRACE(name);
    TMAIniFile ini(name, true);
    // Two sections, because "[Odd] " still counts as a header; its name is the line minus its last
    // character, "Odd]".
    EXPECT_EQ(ini.sections.count, 2);
    EXPECT_EQ(ini.ReadInt("Server", "TCPPort"), 2001);
    EXPECT_EQ(Read(ini, "Server", "Empty"), "");
    EXPECT_EQ(Read(ini, "Server", ""), "nokey");
    EXPECT_EQ(Read(ini, "Server", "Quoted"), "two words");
    EXPECT_EQ(Read(ini, "Server", "OneQuote"), "\"");
    EXPECT_EQ(Read(ini, "Server", "Spaced "), " kept as is ");
    EXPECT_EQ(Read(ini, "Server", "stray"), "");
    EXPECT_EQ(Read(ini, "Odd]", "k"), "v");  // the last character is dropped, whatever it is
    EXPECT_EQ(Read(ini, "Odd", "k"), "");
    EXPECT_EQ(ini.ReadInt("Server", "Missing"), 0);
    EXPECT_EQ(Read(ini, "Nowhere", "k"), "");
  }
}

TEST_F(IniFileTest, DuplicateKeysAndSections) {
  // Section A appears twice, with Count duplicated inside the first copy.
  box.Write("d.ini", "[A]\nCount=1\nCount=2\n[B]\nx=1\n[A]\nOnlySecond=yes\nCount=9\n");
  {
    TMAIniFile ini("/d.ini", false);
    // A read scans only the first [A], and within it the last Count wins.
    EXPECT_EQ(ini.ReadInt("A", "Count"), 2);  // last entry of the first section
    EXPECT_EQ(Read(ini, "A", "OnlySecond"), "");
    // A write changes the first Count, so reads still see the later 2. AddInt appends a second x,
    // and a new section is added at the end of the file.
    ini.WriteInt("A", "Count", 5);  // the first entry takes it
    EXPECT_EQ(ini.ReadInt("A", "Count"), 2);
    ini.AddInt("B", "x", 2);
    ini.WriteString("New", "k", "v");
  }
  EXPECT_EQ(box.Read("d.ini"),
            "[A]\nCount=5\nCount=2\n[B]\nx=1\nx=2\n[A]\nOnlySecond=yes\nCount=9\n[New]\nk=v\n");
}

TEST_F(IniFileTest, EveryValueReadsBackAsWritten) {
  // Network names and keys may hold any byte but NUL.
  std::string everyByte;
  for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
  struct Case {
    const char* what;
    std::string value;
    // An empty line field means the saved text is not checked, only the read-back value.
    std::string line;  // as saved
  } cases[] = {
      {"plain", "abc", "V=abc"},
      {"blank", "a b", "V=\"a b\""},
      {"equals", "a=b", "V=\"a=b\""},
      {"inner quotes", "say \"hi\"", "V=\"say \"hi\"\""},
      {"its own quotes", "\"Cafe\"", "V=\"\"Cafe\"\""},
      {"only quotes", "\"\"", "V=\"\"\"\""},
      {"one quote", "\"", "V=\""},
      {"quoted key", "\"secret\"", "V=\"\"secret\"\""},
      {"line feed", "two\nlines", "V*=two%0Alines"},
      {"carriage return at the end", "end\r", "V*=end%0D"},
      {"escape-like text", "100%41", "V=100%41"},
      {"line break with escapes", "%41\n\"x\" y", "V*=%2541%0A%22x%22%20y"},
      {"empty", "", "V="},
      {"every byte", everyByte, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the file saved by the previous case, so each case starts from nothing.
    unlink(box.Path("v.ini").c_str());
    {
      TMAIniFile ini("/v.ini", false);
      ini.WriteString("S", "V", c.value.c_str());
      // A second key after V fails to read back if V's escaping spilled onto a new line.
      ini.AddString("S", "After", "1");
    }
    const std::string saved = box.Read("v.ini");
    // Values with a blank or '=' are saved quoted. Values with a line break switch the key to "V*"
    // and percent-escape the value, so '%' itself becomes %25 there. "100%41" without a break is
    // saved literally.
    if (!c.line.empty()) {
      EXPECT_EQ(saved, "[S]\n" + c.line + "\nAfter=1\n");
    }
    TMAIniFile back("/v.ini", true);
    EXPECT_EQ(Read(back, "S", "V"), c.value);
    EXPECT_EQ(back.ReadInt("S", "After"), 1) << "the value stays on its line";
  }
}

TEST_F(IniFileTest, FilesOfTheOlderFormReadAsBefore) {
  // Written before values were escaped: quotes were the file's own, and no
  // key ended in '*'; an escaped entry that is not well formed is an
  // ordinary one.
  box.Write("old.ini",
            "[Wifi]\nName=\"Cafe du coin\"\nWPAKey=100%41\nNote=%0A\nAlt*=%4\nZero*=%00\n"
            "Bare*=x\n");
  TMAIniFile ini("/old.ini", true);
  EXPECT_EQ(Read(ini, "Wifi", "Name"), "Cafe du coin");
  EXPECT_EQ(Read(ini, "Wifi", "WPAKey"), "100%41");
  EXPECT_EQ(Read(ini, "Wifi", "Note"), "%0A");
  EXPECT_EQ(Read(ini, "Wifi", "Alt*"), "%4");
  EXPECT_EQ(Read(ini, "Wifi", "Zero*"), "%00");
  // "Bare*=x" is well formed, so the star is dropped and the key is "Bare". The malformed "%4" and
  // "%00" entries keep their stars and raw text.
  EXPECT_EQ(Read(ini, "Wifi", "Bare"), "x") << "a well-formed escaped entry";
}

TEST_F(IniFileTest, LongLinesStayOneLine) {
  // Past 255 characters the tail used to be read as a line of its own.
  std::string pad(300, 'x');
  std::string longValue = std::string(250, 'v') + "[Bogus]" + std::string(10, 'w');
  // Line A is 305 characters, and the header is 302. If lines were cut at 255, "k=v" would become
  // a key of its own.
  box.Write("l.ini", "[S]\nA=" + pad + "k=v\n" + "B=" + longValue + "\n" + "[" + pad + "]\nC=1\n");
  TMAIniFile ini("/l.ini", false);
  EXPECT_EQ(ini.sections.count, 2);
  EXPECT_EQ(Read(ini, "S", "A"), pad + "k=v");
  EXPECT_EQ(Read(ini, "S", "B"), longValue);
  EXPECT_EQ(Read(ini, "S", "k"), "");
  EXPECT_EQ(ini.ReadInt(pad.c_str(), "C"), 1);
}

TEST_F(IniFileTest, LineBreaksInWrittenTextsCannotInjectLines) {
  const std::string value = "secret\nAdmin=1\r\n[Other]\nx=y";
  {
    TMAIniFile ini("/i.ini", false);
    ini.WriteString("Wifi", "Key", value.c_str());
    // Line breaks in keys and section names read back as spaces, as the checks on "Note [Evil]"
    // and "Sec tion" show.
    ini.AddString("Wifi", "Note\n[Evil]", "v");
    ini.WriteString("Sec\ntion", "a", "b");
    EXPECT_EQ(Read(ini, "Wifi", "Key"), value);
  }
  TMAIniFile back("/i.ini", true);
  // Only Wifi and "Sec tion" exist, so no injected [Other] section was created.
  EXPECT_EQ(back.sections.count, 2);
  EXPECT_EQ(Read(back, "Wifi", "Key"), value);
  EXPECT_EQ(Read(back, "Wifi", "Admin"), "");
  EXPECT_EQ(Read(back, "Other", "x"), "");
  EXPECT_EQ(Read(back, "Wifi", "Note [Evil]"), "v");
  EXPECT_EQ(Read(back, "Sec tion", "a"), "b");
}

TEST_F(IniFileTest, WhenItSavesAndWithWhichMode) {
  box.Write("ro.ini", "[S]\nk=1\n");
  {
    // The read-only object keeps the change in memory but never saves it.
    TMAIniFile ro("/ro.ini", true);
    ro.WriteInt("S", "k", 2);
    EXPECT_EQ(ro.ReadInt("S", "k"), 2);
  }
  EXPECT_EQ(box.Read("ro.ini"), "[S]\nk=1\n");

  { TMAIniFile untouched("/never.ini", false); }
  // Only ro.ini exists: opening never.ini without writing created nothing.
  EXPECT_EQ(Files().size(), 1u);  // nothing created when nothing was written

  {
    TMAIniFile created("/new.ini", false);
    created.WriteInt("S", "n", 3);
  }
  EXPECT_EQ(box.Read("new.ini"), "[S]\nn=3\n");
  EXPECT_EQ(box.Mode("new.ini"), 0644);

  // An existing file's mode survives a save.
  chmod(box.Path("new.ini").c_str(), 0640);
  {
    TMAIniFile kept("/new.ini", false);
    kept.WriteInt("S", "n", 4);
  }
  EXPECT_EQ(box.Mode("new.ini"), 0640);

  box.Write("secret.ini", "[S]\npass=x\n");
  chmod(box.Path("secret.ini").c_str(), 0644);
  {
    TMAIniFile s("/secret.ini", false);
    // SetSecret saves with mode 0600 even over an existing 0644 file.
    s.SetSecret(true);
    s.WriteString("S", "pass", "y");
  }
  EXPECT_EQ(box.Mode("secret.ini"), 0600);
  EXPECT_EQ(box.Read("secret.ini"), "[S]\npass=y\n");
  // Three files are left: ro.ini, new.ini and secret.ini.
  EXPECT_EQ(Files().size(), 3u);  // no temporary file left behind
}

TEST_F(IniFileTest, FailedSaveLeavesTheOldFileWhole) {
  const std::string old = "[S]\nk=old\n";
  box.Write("a.ini", old);
  // Make every write past 64 bytes fail, as a full flash would.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  // SIGXFSZ is ignored, so a write past the limit fails with an error instead of ending the test
  // program.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  {
    TMAIniFile ini("/a.ini", false);
    // The 500-byte value cannot fit under the 64-byte limit, so this save must fail.
    ini.WriteString("S", "k", std::string(500, 'n').c_str());
  }
  // The limit is restored before the checks, so the file can be read and later tests can write.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(box.Read("a.ini"), old);
  EXPECT_EQ(Files(), std::vector<std::string>{"a.ini"});
}

TEST_F(IniFileTest, StaleTemporariesOfAFileAreRemovedAndNothingElse) {
  box.Write("a.ini", "[S]\nk=1\n");
  // Left by saves killed before their rename (mkostemp's six letters or digits).
  for (const char* t : {"a.ini.AbC123", "a.ini.zzzzzz", "a.ini.000000"}) box.Write(t, "[S]\nk=0\n");
  // Not temporaries of a.ini: other files, other lengths, other characters.
  const std::vector<std::string> kept = {"a.ini",         "b.ini.AbC123", "a.ini.AbC12",
                                         "a.ini.AbC1234", "a.ini.AbC-12", "xa.ini.AbC123",
                                         "a.ini.new"};
  for (const std::string& k : kept)
    if (k != "a.ini") box.Write(k, "keep");
  // Exactly the three temporaries are removed, and each kept name survives.
  EXPECT_EQ(AtomicFile::RemoveLeftovers(box.Path("a.ini")), 3);
  std::vector<std::string> left = Files();
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  // A second pass finds nothing, and a missing folder yields 0.
  EXPECT_EQ(AtomicFile::RemoveLeftovers(box.Path("a.ini")), 0);
  EXPECT_EQ(AtomicFile::RemoveLeftovers(box.Path("missing/a.ini")), 0);
  // The file itself still reads.
  EXPECT_EQ(Read(TMAIniFile("/a.ini", true), "S", "k"), "1");
}
