/*
 * Tests TBVLanguage, which reads the language list from the [Languages] section of an INI file. It
 * translates keys from the section named by the current language. A fixture writes the file into a
 * sandbox. The tests cover iteration with First, Next, Last and Select, lookups with no fall-back,
 * the filtering of texts from outside, a missing file or short list, and the consistency of the
 * table shipped with the device.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/service/TBVLanguage.h"
#include "framework/text/TMAIniFile.h"
#include "tests/support/TestSandbox.h"

namespace {

class LanguageTest : public ::testing::Test {
 protected:
  void Put(const std::string& text) { box.Write("BrisvalLanguage.ini", text); }

  TestSandbox box{"brisval-lang", TestSandbox::RootVariable::kKeep};
  // dir_ and file_ come after box, so the sandbox exists when they are initialized.
  const std::string dir_ = box.Root();
  const std::string file_ = box.Path("BrisvalLanguage.ini");
};

}  // namespace

TEST_F(LanguageTest, IterationAndTranslate) {
  Put("[Languages]\nCount=2\n0=French\n1=English\n"
      "[French]\nHELLO=Bonjour\nONLY_FR=Seulement\nTWICE=un\nTWICE=deux\n"
      "[English]\nHELLO=Hello\n");
  TBVLanguage lang(file_.c_str());
  EXPECT_EQ(lang.count, 2);
  // The first listed language becomes current.
  EXPECT_STREQ(lang.current.GetString(), "French");
  EXPECT_STREQ(lang.Translate("HELLO").GetString(), "Bonjour");
  EXPECT_STREQ(lang.Translate("TWICE").GetString(), "deux");  // the later entry wins

  TMAString name = "unchanged";
  int index = -1;
  // Next starts from the object's own index, 0, not from the -1 passed in, and moves it to 1.
  EXPECT_TRUE(lang.Next(name, index));
  EXPECT_STREQ(name.GetString(), "English");
  EXPECT_EQ(index, 1);
  // At the last language Next fails, and the index stays at 1.
  EXPECT_FALSE(lang.Next(name, index));
  EXPECT_EQ(lang.index, 1);
  // An out-of-range Select fails without moving the index.
  EXPECT_FALSE(lang.Select(name, 2));
  EXPECT_FALSE(lang.Select(name, -1));
  EXPECT_EQ(lang.index, 1);
  EXPECT_TRUE(lang.First(name, index));
  EXPECT_STREQ(name.GetString(), "French");
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(lang.Last(name, index));
  EXPECT_EQ(index, 1);
  EXPECT_STREQ(lang.current.GetString(), "French");  // iteration never changes the language

  lang.current = "English";
  EXPECT_STREQ(lang.Translate("HELLO").GetString(), "Hello");
  EXPECT_STREQ(lang.Translate("ONLY_FR").GetString(), "");  // no fall-back
  lang.current = "Klingon";
  EXPECT_STREQ(lang.Translate("HELLO").GetString(), "");
}

// A table may come from outside (the factory test's texts on a USB key): its
// texts are given through the door for outside texts, never with a control
// byte, and in the display's Latin-1.
TEST_F(LanguageTest, TextsComeThroughTheDoorForOutsideTexts) {
  Put("[Languages]\nCount=1\n0=EN\n[EN]\nESC=a\x1B[2Jb\nC1=x\x85y\x7Fz\nUTF8=caf\xC3\xA9\n"
      "LATIN1=caf\xE9\nPLAIN=Hello %s\n");
  TBVLanguage lang(file_.c_str());
  // Escape, C1 and DEL control bytes become '?'. UTF-8 é becomes its single Latin-1 byte, a
  // Latin-1 byte passes as it is, and %s stays plain text.
  EXPECT_STREQ(lang.Translate("ESC").GetString(), "a?[2Jb");
  EXPECT_STREQ(lang.Translate("C1").GetString(), "x?y?z");
  EXPECT_STREQ(lang.Translate("UTF8").GetString(), "caf\xE9");
  EXPECT_STREQ(lang.Translate("LATIN1").GetString(), "caf\xE9");
  EXPECT_STREQ(lang.Translate("PLAIN").GetString(), "Hello %s");
}

TEST_F(LanguageTest, MissingFileOrShortList) {
  {
    // With no file there are no languages and no current language, and every lookup is empty.
    TBVLanguage none((dir_ + "/absent.ini").c_str());
    TMAString name;
    int index = 0;
    EXPECT_EQ(none.count, 0);
    EXPECT_STREQ(none.current.GetString(), "");
    EXPECT_FALSE(none.First(name, index));
    EXPECT_FALSE(none.Next(name, index));
    EXPECT_FALSE(none.Last(name, index));
    EXPECT_STREQ(none.Translate("ANY").GetString(), "");
  }
  Put("[Languages]\nCount=3\n0=EN\n");
  TBVLanguage shortList(file_.c_str());
  TMAString name = "x";
  // Count says 3 though only entry 0 exists: Select(2) succeeds and gives an empty name.
  EXPECT_TRUE(shortList.Select(name, 2));
  EXPECT_STREQ(name.GetString(), "");
}

// The table shipped with the device: every language listed has a section,
// and no key appears twice in one (the later one would silently win).
TEST(LanguageTable, ShippedTableIsConsistent) {
  std::string source = __FILE__;
  // The repository root is cut from this source file's path at /tests/framework/, so __FILE__ must
  // contain that part.
  std::string root = source.substr(0, source.rfind("/tests/framework/"));
  std::string path = root + "/tools/sandbox/conf/BrisvalLanguage.ini";
  TMAIniFile ini(path.c_str(), true);
  TBVLanguage lang(path.c_str());
  ASSERT_GE(lang.count, 1);
  // At least one known key must have text in the first language.
  EXPECT_NE(lang.Translate("AUDIO_CONNECTING").GetLength(), 0);
  for (int i = 0; i < lang.count; ++i) {
    TMAString name;
    ASSERT_TRUE(lang.Select(name, i));
    const TMAIniSection* section = nullptr;
    // A linear search for the section whose name matches the language.
    for (int s = 0; s < ini.sections.count && !section; ++s) {
      auto* candidate = static_cast<const TMAIniSection*>(ini.sections.Get(s));
      if (candidate->name == name) section = candidate;
    }
    ASSERT_NE(section, nullptr) << name.GetString();
    std::set<std::string> keys;
    for (int e = 0; e < section->entries.count; ++e) {
      auto* entry = static_cast<const TMAIniEntry*>(section->entries.Get(e));
      // insert reports false for a key already seen in this section.
      EXPECT_TRUE(keys.insert(entry->key.GetString()).second)
          << "twice in " << name.GetString() << ": " << entry->key.GetString();
    }
  }
}
