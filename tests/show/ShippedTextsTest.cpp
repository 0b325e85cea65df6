// The language table shipped with the appliance, against the code that
// names its keys and the display font that draws them.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ShowTestSupport.h"
#include "framework/links/ShowLink.h"
#include "framework/service/TBVLanguage.h"
#include "kernel/TBrisvalKernelIHMBuilder.h"
#include "kernel/TBrisvalKernelInputEditor.h"
#include "platform/FakeClock.h"
#include "platform/LcdDevice.h"
#include "show/TBrisvalScreenTool.h"
#include "show/TBrisvalShowScreen.h"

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
      // A value the program fills in must be asked for the same way; the
      // date's format is the display's strftime, whose fields and their
      // order are the language's own.
      if (key == "KERNEL_CONFIGURATION_DATE_FORMAT") continue;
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

// The label rows a source fills: for each call of `kind`, the language keys
// its arguments name, in order.
std::vector<std::vector<std::string>> RowCalls(const std::string& code, const char* kind) {
  std::vector<std::vector<std::string>> calls;
  for (size_t at = code.find(kind); at != std::string::npos; at = code.find(kind, at + 1)) {
    const size_t end = code.find(';', at);
    if (end == std::string::npos) continue;
    const std::string arguments = code.substr(at, end - at);
    std::vector<std::string> keys;
    // In the order they appear (KeysIn gives a set).
    for (size_t q = arguments.find("\"KERNEL_"); q != std::string::npos;
         q = arguments.find("\"KERNEL_", q + 1)) {
      const size_t close = arguments.find('"', q + 1);
      if (close != std::string::npos) keys.push_back(arguments.substr(q + 1, close - q - 1));
    }
    if (!keys.empty()) calls.push_back(keys);
  }
  return calls;
}

// The display program with the shipped skin and language table, in a
// sandbox of its own, and a fake clock.
struct ShippedDisplay {
  showtest::TempRoot root;
  FakeClock clock;
  LcdDevice lcd;
  std::unique_ptr<TBrisvalShowScreen> screen;

  ShippedDisplay() {
    root.Write("/root/data/conf/BrisvalShow.ini",
               "[Scrolling]\nDelay=100000\nOffset=2\n[Screen]\nContrast=50\nBrightness=80\n"
               "[ScreenLow]\nContrast=46\nBrightness=10\n");
    root.Write("/root/data/conf/BrisvalLanguage.ini",
               Read(kSource + "/tools/sandbox/conf/BrisvalLanguage.ini"));
    EXPECT_TRUE(lcd.Open());
    TBrisvalShowScreen::Paths paths;
    paths.skin = kSource + "/tools/sandbox/skin.data";
    screen = std::make_unique<TBrisvalShowScreen>(clock, lcd, paths);
    screen->Start();
  }
  void Send(const ControlFrameWriter& w) {
    showtest::Frame frame(w);
    screen->DispatchShowCommand(frame.view);
  }
  void Send(uint8_t command, uint8_t a = 0, uint8_t b = 0) {
    Send(ShowLink::EncodeSimple(command, a, b));
  }
  // The dots of rows [row, row + 9) from column `from` to `to` (excluded),
  // one character each, '#' dark.
  std::string Band(int row, int from, int to) const {
    std::string dots;
    for (int y = row; y < row + 9; ++y)
      for (int x = from; x < to; ++x) dots += screen->Tool().Dot(0, y, x) ? '#' : '.';
    return dots;
  }
  // The first column of rows [row, row + 9) with a dark dot at or after
  // `from`, -1 for none; LastDark the last one before `to`.
  int FirstDark(int row, int from) const {
    for (int x = from; x < 128; ++x)
      for (int y = row; y < row + 9; ++y)
        if (screen->Tool().Dot(0, y, x)) return x;
    return -1;
  }
  int LastDark(int row, int to) const {
    for (int x = to - 1; x >= 0; --x)
      for (int y = row; y < row + 9; ++y)
        if (screen->Tool().Dot(0, y, x)) return x;
    return -1;
  }
  // A label as drawn alone in rows [row, row + 9), its columns [0, end).
  struct Label {
    int row, end, last;
    std::string dots;
  };
  Label LabelAlone(int row, int end) const { return {row, end, LastDark(row, end), Band(row, 0, end)}; }
  // Forty steps of the value scrolling beside the label: the label stays as
  // it was drawn alone, and the value's first dark column keeps at least a
  // blank's width from the label's last, whatever part of the value shows.
  void ExpectApartWhileScrolling(const Label& label, const std::string& what) {
    const int space = screen->Tool().TextWidth(" ");
    int overdrawn = -1, narrowest = 128, narrowestStep = -1;
    for (int step = 0; step < 40; ++step) {
      if (overdrawn < 0 && Band(label.row, 0, label.end) != label.dots) overdrawn = step;
      const int first = FirstDark(label.row, label.end);
      if (first >= 0 && first - label.last - 1 < narrowest) {
        narrowest = first - label.last - 1;
        narrowestStep = step;
      }
      clock.Advance(100001);
      screen->Tick(false);
    }
    EXPECT_EQ(overdrawn, -1) << what << ": the value draws over its label";
    EXPECT_GE(narrowest, space) << what << ": " << narrowest << " blank columns at step "
                                << narrowestStep;
    EXPECT_GE(narrowestStep, 0) << what << ": no value drawn";
  }
};

// The labels the run's radio service puts before its information lines.
std::vector<std::string> ServiceInfoLabels() {
  std::vector<std::string> labels;
  for (const char* file : {"/tools/run/make-catalogue.py", "/tests/peers/fixtures/infos.xml"}) {
    const std::string text = Read(kSource + file);
    const std::string attribute = "StaticText=\"";
    for (size_t at = text.find(attribute); at != std::string::npos; at = text.find(attribute, at + 1)) {
      const size_t from = at + attribute.size(), end = text.find('"', from);
      if (end != std::string::npos) labels.push_back(text.substr(from, end - from));
    }
  }
  return labels;
}

// A label never shares dots with the value or icon beside it, and leaves a
// space's width of blank before a value, so that the two never read as one
// word: in each shipped language, for the form rows (label, then the
// level's "-" at column 62), the label/value row (the value scrolls right
// after its label) and the network diagnostic's rows (the result icon at
// the right; a long service host is cut or scrolls, the icon stays whole).
TEST_F(ShippedTexts, EveryLabelKeepsApartFromItsValueOrIcon) {
  ShippedDisplay d;
  const int space = d.screen->Tool().TextWidth(" ");
  ASSERT_GT(space, 0);
  std::vector<std::string> formLabels;
  std::vector<std::pair<std::string, std::string>> valueRows;
  for (const std::string& file : ProgramSources()) {
    const std::string code = Read(file);
    for (const auto& keys : RowCalls(code, "AddFormRow(")) formLabels.push_back(keys[0]);
    for (const auto& keys : RowCalls(code, "AddFormValueRow(")) {
      ASSERT_EQ(keys.size(), 2u) << file;
      valueRows.emplace_back(keys[0], keys[1]);
    }
  }
  ASSERT_GE(formLabels.size(), 5u);  // the scan found the forms
  ASSERT_GE(valueRows.size(), 1u);

  // The diagnostic's result rows, the server's with the shipped service host.
  std::string host;
  {
    std::istringstream cacheIni(Read(kSource + "/tools/sandbox/conf/BrisvalCache.ini"));
    for (std::string line; std::getline(cacheIni, line);)
      if (line.rfind("DNSName=", 0) == 0) host = line.substr(8);
  }
  ASSERT_FALSE(host.empty());

  constexpr int kRow = 42;  // the fourth of four rows (list and form)
  const uint8_t fourth = ShowLink::RowBit(4);
  for (const std::string& language : languages) {
    d.Send(ShowLink::EncodeLanguage(language));
    for (const std::string& key : formLabels) {
      const std::string label = Text(language, key);
      EXPECT_LE(8 + d.screen->Tool().TextWidth(label) + space, 62)
          << language << " " << key << " \"" << label << "\" runs into its level";
    }
    for (const auto& [labelKey, valueKey] : valueRows) {
      const std::string label = Text(language, labelKey), value = Text(language, valueKey);
      d.Send(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, ShowLink::AreaBit(ShowLink::Area::kForm));
      d.Send(BV_IPC_SHOW_TYPE_FORM_LAYOUT, 0, fourth);
      d.Send(ShowLink::EncodeFormValueRow(fourth, label, ""));
      const auto alone = d.LabelAlone(kRow, 2 + d.screen->Tool().TextWidth(label));
      d.Send(ShowLink::EncodeFormValueRow(fourth, label, value));
      d.ExpectApartWhileScrolling(alone, language + " \"" + label + "\" and \"" + value + "\"");
    }
    const std::string rows[] = {
        Text(language, "KERNEL_CONFIGURATION_DIAGNOSTIC_WIFI"),
        Text(language, "KERNEL_CONFIGURATION_DIAGNOSTIC_DNS"),
        Text(language, "KERNEL_CONFIGURATION_DIAGNOSTIC_FIREWALL"),
        Text(language, "KERNEL_CONFIGURATION_DIAGNOSTIC_SERVER") + " (" + host + ")"};
    for (const std::string& text : rows)
      for (uint8_t icon : {83, 84})
        for (uint8_t selected : {uint8_t(0), ShowLink::kRowSelected}) {
          // The icon alone, then with the text: the icon's columns stay as
          // they were, also while the text scrolls.
          const uint8_t list = ShowLink::AreaBit(ShowLink::Area::kList);
          d.Send(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, list);
          d.Send(ShowLink::EncodeListItem(selected, fourth, "", icon, 0));
          const std::string iconAlone = d.Band(kRow, 119, 128);
          d.Send(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, list);
          d.Send(ShowLink::EncodeListItem(selected, fourth, text, icon, 0));
          for (int step = 0; step < 40; ++step) {
            EXPECT_EQ(d.Band(kRow, 119, 128), iconAlone)
                << language << " \"" << text << "\" (selected " << int(selected) << ") and icon "
                << int(icon);
            d.clock.Advance(100001);
            d.screen->Tick(false);
          }
          EXPECT_GT(d.FirstDark(kRow, 0), -1);
        }
  }
}

// The clock screen's information line: each label of the radio service (the
// run's, and one of the language's texts) keeps a blank's width from the
// text that scrolls after it, in each shipped language.
TEST_F(ShippedTexts, EveryInfoLabelKeepsApartFromItsScrollingText) {
  ShippedDisplay d;
  const std::vector<std::string> serviceLabels = ServiceInfoLabels();
  ASSERT_GE(serviceLabels.size(), 2u);  // the scan found the service's labels
  constexpr int kInfosRow = 55;
  auto showInfos = [&d](const std::string& label, const std::string& text) {
    d.Send(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, ShowLink::AreaBit(ShowLink::Area::kClock));
    d.Send(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
    d.Send(ShowLink::EncodeDocument(
        BV_IPC_SHOW_TYPE_INFOS, ShowLink::kInfosNewDocument,
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Brisval><Infos DelayOfNextRequest=\"600\">"
        "<Info StaticText=\"" + label + "\"><InfoItem ScrollingText=\"" + text +
            "\"/></Info></Infos></Brisval>"));
    d.Send(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, ShowLink::BottomModeBit(ShowLink::BottomMode::kInfos));
  };
  for (const std::string& language : languages) {
    d.Send(ShowLink::EncodeLanguage(language));
    const std::string value = Text(language, "KERNEL_CONFIGURATION_SCROLLING_EXAMPLE_DYNAMIC");
    std::vector<std::string> labels = serviceLabels;
    labels.push_back(Text(language, "KERNEL_CONFIGURATION_SCROLLING_EXAMPLE_STATIC"));
    for (const std::string& label : labels) {
      showInfos(label, "");
      ASSERT_EQ(d.screen->InfosItemCount(), 1) << language << " \"" << label << "\"";
      const auto alone = d.LabelAlone(kInfosRow, d.screen->Tool().TextWidth(label));
      showInfos(label, value);
      ASSERT_TRUE(d.screen->InfosScroller().Scrolling()) << language << " \"" << value << "\"";
      d.ExpectApartWhileScrolling(alone, language + " \"" + label + "\" and \"" + value + "\"");
    }
  }
}

// One screen's bottom bar: what its left, centre and right entries show
// (a language key, or a text drawn as it stands: a list's counter), in the
// middle area that screen selects. nullptr: no entry; "": the entry's arrow
// without a label.
struct ScreenBar {
  const char* screen;
  ShowLink::Area area;
  const char* entries[3];  // left, centre, right
};

const ScreenBar kScreenBars[] = {
    {"typing, first place",
     ShowLink::Area::kInput,
     {"KERNEL_IHM_CANCEL", "KERNEL_IHM_VALIDATE", "KERNEL_IHM_NEXT"}},
    {"typing, a middle place",
     ShowLink::Area::kInput,
     {"KERNEL_IHM_PREVIOUS", "KERNEL_IHM_VALIDATE", "KERNEL_IHM_NEXT"}},
    {"typing, a wizard step's last place",
     ShowLink::Area::kInput,
     {"KERNEL_IHM_PREVIOUS", "KERNEL_IHM_VALIDATE", "KERNEL_IHM_WIZARD_NEXT_STEP"}},
    {"typing, a text's only character",
     ShowLink::Area::kInput,
     {"KERNEL_IHM_CANCEL", "KERNEL_IHM_VALIDATE", "KERNEL_IHM_ADD"}},
    {"typing, a text's last character",
     ShowLink::Area::kInput,
     {"KERNEL_IHM_PREVIOUS", "KERNEL_IHM_VALIDATE", "KERNEL_IHM_ADD"}},
    {"typing, the delete mark", ShowLink::Area::kInput, {nullptr, "KERNEL_IHM_DELETE", nullptr}},
    {"typing, the insert mark", ShowLink::Area::kInput, {nullptr, "KERNEL_IHM_INSERT", nullptr}},
    {"alarm volume",
     ShowLink::Area::kForm,
     {"KERNEL_IHM_CANCEL", "KERNEL_IHM_VALIDATE", "KERNEL_IHM_WIZARD_NEXT_STEP"}},
    {"scrolling and screen levels",
     ShowLink::Area::kForm,
     {"KERNEL_IHM_CANCEL", "KERNEL_IHM_VALIDATE", nullptr}},
    {"wizard, first page", ShowLink::Area::kMenu, {nullptr, nullptr, "KERNEL_WIZARD_START"}},
    {"wizard, later pages",
     ShowLink::Area::kMenu,
     {"KERNEL_WIZARD_BACK", nullptr, "KERNEL_WIZARD_NEXT"}},
    {"wizard, last page once the region was not set",
     ShowLink::Area::kMenu,
     {"KERNEL_WIZARD_BACK", "KERNEL_WIZARD_LATER", "KERNEL_WIZARD_NEXT"}},
    {"localisation pages",
     ShowLink::Area::kMenu,
     {"KERNEL_CONFIGURATION_LOCALIZATION_BACK", "", "KERNEL_CONFIGURATION_LOCALIZATION_NEXT"}},
    {"alarm ringing",
     ShowLink::Area::kMenu,
     {"KERNEL_PLAY_ALARM_SNOOZE_OFF", nullptr, "KERNEL_PLAY_ALARM_SNOOZE_ON"}},
    {"network diagnostic, running",
     ShowLink::Area::kList,
     {"KERNEL_CONFIGURATION_DIAGNOSTIC_CANCEL", "4/4",
      "KERNEL_CONFIGURATION_DIAGNOSTIC_MORE_DETAILS"}},
    {"network diagnostic, done",
     ShowLink::Area::kList,
     {"KERNEL_CONFIGURATION_DIAGNOSTIC_BACK", "4/4",
      "KERNEL_CONFIGURATION_DIAGNOSTIC_MORE_DETAILS"}},
    {"a source chosen for an alarm",
     ShowLink::Area::kList,
     {"", "KERNEL_IHM_VALIDATE", "KERNEL_IHM_WIZARD_NEXT_STEP"}},
    {"a choice confirmed with OK", ShowLink::Area::kList, {"", "KERNEL_IHM_VALIDATE", ""}},
    {"equaliser presets",
     ShowLink::Area::kList,
     {"KERNEL_IHM_CANCEL", "KERNEL_IHM_VALIDATE", nullptr}},
};

enum BarEntry { kLeftEntry, kCentreEntry, kRightEntry };
constexpr const char* kBarEntryNames[] = {"left", "centre", "right"};
constexpr const char* kBarZones[] = {"Left", "Centre", "Right"};

// A screen's bar as the controller sends it: the bar's mode, then each
// entry (left and right with their arrows; a list sends its centre last).
// With `only` set, that entry alone.
void SendBar(ShippedDisplay& d, ShowLink::Area area, const std::string (&texts)[3],
             const bool (&present)[3], int only = -1) {
  d.Send(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, ShowLink::AreaBit(area));
  d.Send(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0,
         ShowLink::BottomModeBit(area == ShowLink::Area::kInput ? ShowLink::BottomMode::kPlain
                                                                : ShowLink::BottomMode::kBar));
  d.Send(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
  constexpr uint8_t kSide[] = {ShowLink::kBarLeft, ShowLink::kBarCentre, ShowLink::kBarRight};
  constexpr uint8_t kArrow[] = {TBrisvalKernelIHMBuilder::kIconLeftArrow, ShowLink::kNoIcon,
                                TBrisvalKernelIHMBuilder::kIconRightArrow};
  const std::vector<int> order = area == ShowLink::Area::kList
                                     ? std::vector<int>{kLeftEntry, kRightEntry, kCentreEntry}
                                     : std::vector<int>{kLeftEntry, kCentreEntry, kRightEntry};
  for (int e : order) {
    if (!present[e] || (only >= 0 && e != only)) continue;
    uint8_t b = kSide[e];
    if (!texts[e].empty()) b |= ShowLink::kBarText;
    if (kArrow[e] != ShowLink::kNoIcon) b |= ShowLink::kBarIcon;
    d.Send(ShowLink::EncodeBottomBar(b, texts[e], kArrow[e]));
  }
}

// Each screen's bottom bar, drawn as the screen sends it, in each shipped
// language: every entry looks as it does alone (none draws over another),
// and two entries keep between them at least the blank columns that part
// two words of one label, so that two labels never read as one.
TEST_F(ShippedTexts, EachScreensBarLabelsStandApart) {
  // Every label a screen puts in its bar is on a screen of the table, in
  // the same place.
  std::set<std::pair<std::string, std::string>> listed;
  for (const ScreenBar& bar : kScreenBars)
    for (int e : {kLeftEntry, kCentreEntry, kRightEntry})
      if (bar.entries[e] != nullptr) listed.emplace(kBarZones[e], bar.entries[e]);
  for (const std::string& file : ProgramSources())
    for (const auto& [zone, arguments] : BarCalls(Read(file)))
      for (const std::string& key : KeysIn(arguments))
        EXPECT_EQ(listed.count({zone, key}), 1u)
            << file << ": " << key << " in the " << zone << " zone is on no screen of the table";

  ShippedDisplay d;
  constexpr int kBarRow = 55;
  for (const std::string& language : languages) {
    d.Send(ShowLink::EncodeLanguage(language));
    // The blank columns between two words, as the bar draws them.
    d.Send(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
    d.Send(ShowLink::EncodeBottomBar(ShowLink::kBarLeft | ShowLink::kBarText, "o o", 0));
    const int firstWordEnd = d.LastDark(kBarRow, 8 + d.screen->Tool().TextWidth("o"));
    const int blank = d.FirstDark(kBarRow, firstWordEnd + 1) - firstWordEnd - 1;
    ASSERT_GE(blank, d.screen->Tool().TextWidth(" ")) << language;

    for (const ScreenBar& bar : kScreenBars) {
      std::string texts[3];
      bool present[3];
      for (int e : {kLeftEntry, kCentreEntry, kRightEntry}) {
        const char* label = bar.entries[e];
        present[e] = label != nullptr;
        if (present[e])
          texts[e] = std::strncmp(label, "KERNEL_", 7) == 0 ? Text(language, label) : label;
      }
      // Each entry alone: its dark columns.
      struct Drawn {
        int first = -1, last = -1;
        std::string dots;
      } alone[3];
      for (int e : {kLeftEntry, kCentreEntry, kRightEntry}) {
        if (!present[e]) continue;
        SendBar(d, bar.area, texts, present, e);
        alone[e].first = d.FirstDark(kBarRow, 0);
        alone[e].last = d.LastDark(kBarRow, 128);
        if (alone[e].first >= 0) alone[e].dots = d.Band(kBarRow, alone[e].first, alone[e].last + 1);
      }
      SendBar(d, bar.area, texts, present);
      const std::string what = language + " " + bar.screen;
      int before = -1;
      for (int e : {kLeftEntry, kCentreEntry, kRightEntry}) {
        if (alone[e].first < 0) continue;
        EXPECT_EQ(d.Band(kBarRow, alone[e].first, alone[e].last + 1), alone[e].dots)
            << what << ": the " << kBarEntryNames[e] << " entry \"" << texts[e]
            << "\" is drawn over";
        if (before >= 0) {
          const int gap = alone[e].first - alone[before].last - 1;
          EXPECT_GE(gap, blank) << what << ": " << gap << " blank columns between \""
                                << texts[before] << "\" and \"" << texts[e] << "\", " << blank
                                << " between two words";
        }
        before = e;
      }
    }
  }
}

// The date under the large clock is the language's strftime format of the
// local time; the C library names days and months in English whatever the
// language, so each language's date must read right as drawn: English
// names, or numbers in the order the language writes them.
TEST_F(ShippedTexts, EachLanguageDrawsADateThatReadsInIt) {
  const std::map<std::string, std::string> shown = {{"EN", "Tue 15 Dec 2026"},
                                                    {"FR", "15/12/2026"}};
  ShippedDisplay d;
  // Tuesday 15 December 2026 at noon, a day away from any time zone's edge.
  d.clock.SetNow(int64_t(1797336000) * 1000000);
  TBrisvalScreenTool clean;
  ASSERT_TRUE(clean.LoadSkin(kSource + "/tools/sandbox/skin.data"));
  for (const std::string& language : languages) {
    ASSERT_EQ(shown.count(language), 1u) << language << ": which date reads right in it?";
    d.Send(ShowLink::EncodeLanguage(language));
    d.Send(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, ShowLink::AreaBit(ShowLink::Area::kClock));
    d.screen->Tick(true);
    clean.ClearLayer(0);
    clean.DrawText(0, 37, 0, shown.at(language), true, false, 0, 0);
    std::string expected;
    for (int y = 37; y < 46; ++y)
      for (int x = 0; x < 128; ++x) expected += clean.Dot(0, y, x) ? '#' : '.';
    // The arrows and indicators at the sides are not part of the date.
    std::string drawn = d.Band(37, 0, 128);
    for (int y = 0; y < 9; ++y)
      for (int x : {0, 1, 2, 3, 4, 5, 6, 7, 120, 121, 122, 123, 124, 125, 126, 127})
        drawn[static_cast<size_t>(y * 128 + x)] = expected[static_cast<size_t>(y * 128 + x)];
    EXPECT_EQ(drawn, expected) << language << ": not \"" << shown.at(language) << "\"";
  }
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
