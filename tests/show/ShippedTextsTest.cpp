// The language table shipped with the appliance, against the code that
// names its keys and the display font that draws them.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/service/TBVLanguage.h"
#include "kernel/TBrisvalKernelInputEditor.h"
#include "show/TBrisvalScreenTool.h"

namespace {

const std::string kSource = BRISVAL_SOURCE_DIR;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sources of the programs that translate keys. The factory test screen
// is left out: its texts come from its own table on the factory's USB key.
std::vector<std::string> ProgramSources() {
  std::vector<std::string> files;
  for (const char* program : {"kernel", "audio", "cache", "show"})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource + "/" + program)) {
      const std::string path = entry.path().string();
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      if (Read(path).find("BrisvalIndusLanguage.ini") != std::string::npos) continue;
      files.push_back(path);
    }
  return files;
}

// The language keys a text names: quoted words of capitals, digits and
// underscores that begin with a program's prefix.
std::set<std::string> KeysIn(const std::string& text) {
  std::set<std::string> keys;
  for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open + 1)) {
    size_t end = open + 1;
    while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) ||
                                 std::isdigit(static_cast<unsigned char>(text[end])) ||
                                 text[end] == '_'))
      ++end;
    if (end >= text.size() || text[end] != '"') continue;
    const std::string word = text.substr(open + 1, end - open - 1);
    for (const char* prefix : {"KERNEL_", "AUDIO_", "CACHE_", "WIRELESS_"})
      if (word.rfind(prefix, 0) == 0 && word.size() > std::strlen(prefix)) keys.insert(word);
    open = end;
  }
  return keys;
}

// The bar entries a source sets: for each Set...Button(kBarZone, label,
// icon) call, the zone (Left, Centre, Right) and the text of its arguments.
std::vector<std::pair<std::string, std::string>> BarCalls(const std::string& code) {
  std::vector<std::pair<std::string, std::string>> calls;
  for (const char* kind : {"SetListButton(", "SetMenuButton(", "SetFormButton(", "SetInputButton("})
    for (size_t at = code.find(kind); at != std::string::npos; at = code.find(kind, at + 1)) {
      const size_t bar = code.find("kBar", at);
      const size_t comma = code.find(',', at);
      const size_t end = code.find(';', at);
      if (bar == std::string::npos || comma == std::string::npos || end == std::string::npos ||
          bar > comma || comma > end)
        continue;
      calls.emplace_back(code.substr(bar + 4, comma - bar - 4), code.substr(comma, end - comma));
    }
  return calls;
}

// The printf conversions of a text, in order ("%%" is none).
std::string Conversions(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%') {
      if (text[i + 1] != '%') out += text[i + 1];
      ++i;
    }
  return out;
}

class ShippedTexts : public ::testing::Test {
 protected:
  ShippedTexts() : table(TMAString((kSource + "/tools/sandbox/conf/BrisvalLanguage.ini").c_str())) {
    for (int i = 0; i < table.count; ++i) {
      TMAString name;
      if (table.Select(name, i)) languages.push_back(name.GetString());
    }
  }

  std::string Text(const std::string& language, const std::string& key) {
    table.current = language.c_str();
    return table.Translate(key.c_str()).GetString();
  }

  TBVLanguage table;
  std::vector<std::string> languages;
};

TEST_F(ShippedTexts, EveryKeyTheProgramsUseHasATextInEveryLanguage) {
  ASSERT_GE(languages.size(), 2u);
  std::set<std::string> keys;
  for (const std::string& file : ProgramSources())
    for (const std::string& key : KeysIn(Read(file))) keys.insert(key);
  ASSERT_GT(keys.size(), 200u);  // the scan found the code
  // The language list names each language in every language.
  keys.insert(languages.begin(), languages.end());
  for (const std::string& key : keys) {
    const std::string reference = Text(languages[0], key);
    for (const std::string& language : languages) {
      const std::string text = Text(language, key);
      EXPECT_FALSE(text.empty()) << language << " " << key;
      // A value the program fills in must be asked for the same way.
      EXPECT_EQ(Conversions(text), Conversions(reference)) << language << " " << key;
    }
  }
}

// The bottom bar holds three labels: the left one starts after its arrow
// (column 8), the right one ends before its arrow (column 120), the centre
// one (or a list's counter with its icon) is centred. Each keeps to its
// third, so that none runs into another.
TEST_F(ShippedTexts, EveryBarLabelFitsItsThirdOfTheBar) {
  TBrisvalScreenTool font;
  ASSERT_TRUE(font.LoadSkin(kSource + "/tools/sandbox/skin.data"));
  const std::map<std::string, int> widest = {{"Left", 35}, {"Centre", 42}, {"Right", 36}};
  int labels = 0;
  for (const std::string& file : ProgramSources()) {
    for (const auto& [zone, arguments] : BarCalls(Read(file))) {
      ASSERT_EQ(widest.count(zone), 1u) << file << ": kBar" << zone;
      for (const std::string& key : KeysIn(arguments)) {
        ++labels;
        for (const std::string& language : languages) {
          const std::string text = Text(language, key);
          EXPECT_LE(font.TextWidth(text), widest.at(zone))
              << language << " " << key << " \"" << text << "\" in the " << zone << " zone";
        }
      }
    }
  }
  EXPECT_GT(labels, 20);  // the scan found the bars
}

// A text being typed holds the printable ASCII characters and the editor's
// delete and insert marks; the display draws each of them, in either font,
// so that the highlighted place is never an empty block.
TEST(ShippedFont, EveryCharacterOfATypedTextHasAGlyphInBothFonts) {
  std::string typed = {TBrisvalKernelInputEditor::kDeleteMarker,
                       TBrisvalKernelInputEditor::kInsertMarker};
  for (char c = 0x20; c <= 0x7e; ++c) typed += c;
  for (uint8_t kind : {TBrisvalScreenTool::kKindFont, TBrisvalScreenTool::kKindSecondFont}) {
    TBrisvalScreenTool font;
    font.SetFontKind(kind);
    ASSERT_TRUE(font.LoadSkin(kSource + "/tools/sandbox/skin.data"));
    for (char c : typed)
      EXPECT_NE(font.Find(TBrisvalScreenTool::kKindFont, static_cast<uint8_t>(c)), nullptr)
          << "font kind " << int(kind) << ", character " << int(static_cast<uint8_t>(c));
  }
}

}  // namespace
