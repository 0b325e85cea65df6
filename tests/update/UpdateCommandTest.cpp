// The command document parser, with hostile documents.
#include <gtest/gtest.h>

#include <string>

#include "update/UpdateCommand.h"

namespace {

// Passes the length explicitly, so the parser reads exactly the string's bytes and needs no
// terminating NUL.
bool Parse(const std::string& text, UpdateCommand& out) {
  return ParseUpdateCommand(text.data(), text.size(), out);
}

// Wraps one name/value pair; several calls can sit side by side inside one msg root.
std::string Param(const std::string& name, const std::string& value) {
  return "<setParameterValue><parameterValueStruct><name>" + name + "</name><value>" + value +
         "</value></parameterValueStruct></setParameterValue>";
}

}  // namespace

TEST(UpdateCommand, BuiltInDocumentNamesTheFourFiles) {
  UpdateCommand c;
  ASSERT_TRUE(Parse(BuiltInCommandDocument("update.example.test"), c));
  ASSERT_EQ(c.downloads.size(), 4u);
  const char* names[] = {"brisvalk.bin", "brisvalk.md5sum", "brisvalrd.bin", "brisvalrd.md5sum"};
  // The keys are not in file order: kernel image 001, its digest 003, ramdisk image 002, its
  // digest 004.
  const char* keys[] = {"001", "003", "002", "004"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.downloads[i].url,
              std::string("http://update.example.test/Firmware/brisval/bin/") + names[i]);
    EXPECT_EQ(c.downloads[i].commandKey, keys[i]);
    EXPECT_FALSE(c.downloads[i].verified);
  }
  // Compared byte for byte with the built-in text, so a change there must change this expectation
  // too.
  EXPECT_EQ(c.downloads[0].fileType, "1 Firmware updgrade");
  EXPECT_FALSE(c.parameters.hasDownloadLogin || c.parameters.hasUpTimer ||
               c.parameters.hasPendingTimer || c.parameters.hasDelay);
}

TEST(UpdateCommand, ParametersAndMissingChildren) {
  UpdateCommand c;
  // An unknown element (other) and an unknown parameter name are skipped without failing the
  // parse, and a leading space in " 5" still gives 5.
  ASSERT_TRUE(Parse("<msg><download><url>http://h/a.bin</url></download><other/>" +
                        Param("downloadLogin", "user:pass") + Param("upTimer", "12") +
                        Param("pendingTimer", " 5") + Param("delay", "3") + Param("unknown", "1") +
                        "</msg>",
                    c));
  ASSERT_EQ(c.downloads.size(), 1u);
  // A download without a commandKey child gets an empty key rather than failing.
  EXPECT_EQ(c.downloads[0].commandKey, "");
  EXPECT_EQ(c.downloads[0].url, "http://h/a.bin");
  EXPECT_EQ(c.parameters.downloadLogin, "user:pass");
  EXPECT_EQ(c.parameters.upTimerHours, 12);
  EXPECT_EQ(c.parameters.pendingMinutes, 5);
  EXPECT_EQ(c.parameters.delayHours, 3);
}

TEST(UpdateCommand, HostileDocuments) {
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  const Case refused[] = {
      {"empty", "", false},
      {"not XML", "HTTP/1.0 200 OK", false},
      {"wrong root", "<Brisval><download/></Brisval>", false},
      {"unclosed", "<msg><download>", false},
      {"root name by prefix", "<msgx/>", false},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    UpdateCommand out;
    // The output is filled beforehand, so the empty check below proves that a refused parse clears
    // earlier entries.
    out.downloads.resize(2);
    EXPECT_EQ(Parse(c.text, out), c.parses);
    EXPECT_TRUE(out.downloads.empty());
  }

  // An external entity is never fetched or expanded into a URL.
  UpdateCommand xxe;
  std::string doc =
      "<?xml version=\"1.0\"?><!DOCTYPE msg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<msg><download><url>&x;</url></download></msg>";
  // The parser may either refuse the document or accept it; in both cases the URL must not hold
  // the referenced file's text.
  if (Parse(doc, xxe)) {
    ASSERT_EQ(xxe.downloads.size(), 1u);
    EXPECT_EQ(xxe.downloads[0].url.find("root:"), std::string::npos);
  }

  // Texts are cut to 127 bytes; numbers clamped so countdowns stay sane;
  // an upTimer of 0 (check again at once, for ever) is not taken.
  UpdateCommand big;
  // The 5000-byte URL is cut to kMaxElementText, -7 is clamped to 0, the 14-digit delay to
  // kMaxHours, and an upTimer of 0 leaves hasUpTimer false.
  ASSERT_TRUE(Parse("<msg><download><url>" + std::string(5000, 'u') + "</url></download>" +
                        Param("upTimer", "0") + Param("pendingTimer", "-7") +
                        Param("delay", "99999999999999") +
                        Param("downloadLogin", std::string(300, 'p')) + "</msg>",
                    big));
  EXPECT_EQ(big.downloads[0].url.size(), kMaxElementText);
  EXPECT_FALSE(big.parameters.hasUpTimer);
  EXPECT_EQ(big.parameters.pendingMinutes, 0);
  EXPECT_EQ(big.parameters.delayHours, kMaxHours);
  EXPECT_EQ(big.parameters.downloadLogin.size(), kMaxElementText);

  // Far more downloads than an update has are not taken.
  std::string many = "<msg>";
  // 1000 downloads still parse, but only the first kMaxDownloads are kept.
  for (int i = 0; i < 1000; ++i) many += "<download><url>http://h/x.bin</url></download>";
  many += "</msg>";
  UpdateCommand lots;
  ASSERT_TRUE(Parse(many, lots));
  EXPECT_EQ(lots.downloads.size(), kMaxDownloads);

  // Numbers that are not numbers set nothing.
  UpdateCommand words;
  // Neither "soon" nor an empty value is a number, so neither sets its flag.
  ASSERT_TRUE(
      Parse("<msg>" + Param("pendingTimer", "soon") + Param("delay", "") + "</msg>", words));
  EXPECT_FALSE(words.parameters.hasPendingTimer);
  EXPECT_FALSE(words.parameters.hasDelay);
}
