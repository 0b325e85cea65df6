#pragma once
// Texts from outside (a key's file names, a service's titles) as a hostile
// writer would make them: the bytes a display or a terminal acts on (CR,
// LF, ESC and its sequence, BEL, TAB, DEL and a C1 control) in Latin-1 and
// in UTF-8, and a benign one, each with the Latin-1 text the display must
// show for it. Every path that shows such a text is checked against these.

#include <cstdio>
#include <string>
#include <vector>

struct HostileTitle {
  const char* what;
  std::string bytes;
  std::string shown;
};

inline const std::vector<HostileTitle> kHostileTitles = {
    {"Latin-1 with C0, DEL and C1",
     "Caf\xE9\r\nNews\x1B[2J\x07\t\x7F\x85\x9B"
     "31m end",
     "Caf\xE9??News?[2J?????31m end"},
    {"the same in UTF-8",
     "Caf\xC3\xA9\r\nNews\x1B[2J\x07\t\x7F\xC2\x85\xC2\x9B"
     "31m end",
     "Caf\xE9??News?[2J?????31m end"},
    {"benign", "Rock FM", "Rock FM"},
};

// Every byte of text as the radio service escapes it ("%1B"), so that an XML
// document can carry any of them.
inline std::string PercentEscaped(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02X", c);
    out += escape;
  }
  return out;
}
