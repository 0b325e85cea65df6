#include "tools/wifiradio/RadioJson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Holds a reference to the text, which must outlive it. Its cursor at only moves forward, except
// where a surrogate pair fails to match.
class Parser {
 public:
  explicit Parser(const std::string& text) : s(text) {}

  // Accepts the text only when one value is followed by nothing but whitespace, so "1 2" or "{}x"
  // is refused.
  bool Document(RadioJson& out) {
    if (!Value(out, 0)) return false;
    Blanks();
    return at == s.size();
  }

 private:
  // Deeper nesting than any radio file has is refused, not recursed into.
  static constexpr int kMaxDepth = 32;

  void Blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r'))
      at++;
  }
  bool Word(const char* word) {
    const std::string w(word);
    // Matches the literal only as a prefix. The caller checks what follows, so "truex" fails later
    // at the trailing-text or separator check.
    if (s.compare(at, w.size(), w) != 0) return false;
    at += w.size();
    return true;
  }

  bool Value(RadioJson& out, int depth) {
    // Depth counts the enclosing arrays and objects, and the top value is at depth 0, so a value
    // inside more than 32 containers is refused.
    if (depth > kMaxDepth) return false;
    Blanks();
    if (at >= s.size()) return false;
    const char c = s[at];
    if (c == '{') return Object(out, depth);
    if (c == '[') return Array(out, depth);
    if (c == '"') {
      out.kind = RadioJson::Kind::kString;
      return String(out.string);
    }
    if (Word("true")) return out = RadioJson::Of(true), true;
    if (Word("false")) return out = RadioJson::Of(false), true;
    if (Word("null")) return out = RadioJson::Null(), true;
    return Number(out);
  }

  bool Object(RadioJson& out, int depth) {
    out.kind = RadioJson::Kind::kObject;
    at++;
    Blanks();
    // An empty object closes at once. A trailing comma as in {"a":1,} fails, because a key must
    // follow every comma.
    if (at < s.size() && s[at] == '}') return ++at, true;
    while (true) {
      Blanks();
      std::string key;
      if (at >= s.size() || s[at] != '"' || !String(key)) return false;
      Blanks();
      if (at >= s.size() || s[at++] != ':') return false;
      RadioJson value;
      if (!Value(value, depth + 1)) return false;
      // A repeated key keeps its last value, and std::map keeps members in key order, which is the
      // order Dump writes.
      out.members[key] = std::move(value);
      Blanks();
      if (at >= s.size()) return false;
      if (s[at] == '}') return ++at, true;
      if (s[at++] != ',') return false;
    }
  }

  bool Array(RadioJson& out, int depth) {
    out.kind = RadioJson::Kind::kArray;
    at++;
    Blanks();
    // As with objects, [1,] fails: the comma requires another value, and ']' starts none.
    if (at < s.size() && s[at] == ']') return ++at, true;
    while (true) {
      RadioJson value;
      if (!Value(value, depth + 1)) return false;
      out.items.push_back(std::move(value));
      Blanks();
      if (at >= s.size()) return false;
      if (s[at] == ']') return ++at, true;
      if (s[at++] != ',') return false;
    }
  }

  bool Number(RadioJson& out) {
    const char* begin = s.c_str() + at;
    char* end = nullptr;
    // strtod decides where the number ends and stops at the string's terminating NUL. Infinities
    // and NaN are refused, so Dump never has to write them.
    const double n = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(n)) return false;
    at += static_cast<size_t>(end - begin);
    out = RadioJson::Of(n);
    return true;
  }

  // Reads exactly four hex digits, moving the cursor as it goes. After a bad digit the cursor is
  // left mid-escape; only the surrogate-pair check below recovers from that, by resetting it.
  bool Hex4(unsigned& code) {
    if (at + 4 > s.size()) return false;
    code = 0;
    for (int i = 0; i < 4; i++) {
      const char c = s[at++];
      code <<= 4;
      if (c >= '0' && c <= '9') code |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') code |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') code |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // Encodes a code point in one to four bytes: U+00E9 gives 0xC3 0xA9. Surrogates are not
  // rejected, so an unpaired high surrogate is written as a three-byte sequence.
  static void Utf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool String(std::string& out) {
    at++;  // the opening quote
    out.clear();
    while (at < s.size()) {
      const char c = s[at++];
      if (c == '"') return true;
      if (c != '\\') {
        // Unescaped bytes, including raw control bytes and invalid UTF-8, are kept as they are.
        out += c;
        continue;
      }
      if (at >= s.size()) return false;
      const char e = s[at++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!Hex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00 && s.compare(at, 2, "\\u") == 0) {
            const size_t back = at;
            at += 2;
            unsigned low = 0;
            if (Hex4(low) && low >= 0xDC00 && low < 0xE000) {
              Utf8(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00), out);
              break;
            }
            at = back;
          }
          if (code >= 0xDC80 && code <= 0xDCFF) {
            out += static_cast<char>(code - 0xDC00);  // an undecodable byte
          } else {
            Utf8(code, out);
          }
          break;
        }
        default: return false;
      }
    }
    // Reaching the end of the text before the closing quote fails.
    return false;
  }

  const std::string& s;
  size_t at = 0;
};

// operator[] returns this for a missing member, so chained lookups on absent keys give null.
const RadioJson kNull;

// The length of the well-formed UTF-8 sequence at bytes[at], 0 if none.
size_t Utf8Length(const std::string& bytes, size_t at) {
  // Called with at < size. Lead bytes 0xC2-0xDF, 0xE0-0xEF and 0xF0-0xF4 start 2, 3 and 4 byte
  // sequences. ASCII, continuation bytes, 0xC0, 0xC1 and 0xF5 and above give 0.
  const unsigned char c = static_cast<unsigned char>(bytes[at]);
  const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (length == 0 || at + length > bytes.size()) return 0;
  for (size_t k = 1; k < length; k++)
    if ((static_cast<unsigned char>(bytes[at + k]) & 0xC0) != 0x80) return 0;
  // Every length here is at least 2, so the second byte exists. These checks exclude the forms the
  // lead byte alone cannot rule out.
  const unsigned char second = static_cast<unsigned char>(bytes[at + 1]);
  if (c == 0xE0 && second < 0xA0) return 0;   // overlong
  if (c == 0xED && second >= 0xA0) return 0;  // a surrogate
  if (c == 0xF0 && second < 0x90) return 0;   // overlong
  if (c == 0xF4 && second >= 0x90) return 0;  // past U+10FFFF
  return length;
}

}  // namespace

bool RadioJson::Parse(const std::string& text, RadioJson& out) {
  // out is reset before and after parsing, so a failure never leaves a partly built tree.
  out = RadioJson();
  if (Parser(text).Document(out)) return true;
  out = RadioJson();
  return false;
}

std::string RadioJson::Quote(const std::string& bytes) {
  std::string out = "\"";
  char hex[16];
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      // ASCII only, as Python writes it: a UTF-8 sequence as its code
      // point, any other byte as the lone surrogate that stands for it.
      const size_t length = Utf8Length(bytes, i);
      unsigned code = c;
      if (length > 0) {
        code = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < length; k++)
          code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      } else {
        // A byte outside any valid sequence, such as a lone 0xFF, becomes 0xDCFF, and String
        // decodes that back to the byte. Since c is at least 0x80 here, the result lies in
        // 0xDC80-0xDCFF.
        code = 0xDC00 + c;
      }
      if (code >= 0x10000) {
        std::snprintf(hex, sizeof hex, "\\u%04x", 0xD800 + ((code - 0x10000) >> 10));
        out += hex;
        code = 0xDC00 + ((code - 0x10000) & 0x3FF);
      }
      std::snprintf(hex, sizeof hex, "\\u%04x", code);
      out += hex;
      i += length > 0 ? length : 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          std::snprintf(hex, sizeof hex, "\\u%04x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
    i++;
  }
  return out + "\"";
}

std::string RadioJson::Dump() const {
  switch (kind) {
    case Kind::kNull: return "null";
    case Kind::kBool: return boolean ? "true" : "false";
    case Kind::kNumber: {
      char text[32];
      // Whole numbers below 1e15 in magnitude print without a fraction, so 3.0 becomes "3". Other
      // values get 17 significant digits, so the text reads back as the same double.
      if (number == std::floor(number) && std::fabs(number) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", number);
      else
        std::snprintf(text, sizeof text, "%.17g", number);
      return text;
    }
    case Kind::kString: return Quote(string);
    case Kind::kArray: {
      std::string out = "[";
      // Items and members are separated by ", ", and each key is followed by ": ".
      for (size_t i = 0; i < items.size(); i++) out += (i ? ", " : "") + items[i].Dump();
      return out + "]";
    }
    case Kind::kObject: {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, value] : members) {
        out += (first ? "" : ", ") + Quote(key) + ": " + value.Dump();
        first = false;
      }
      return out + "}";
    }
  }
  return "null";
}

const RadioJson& RadioJson::operator[](const std::string& key) const {
  // Any value that is no object, null included, returns the shared null, so lookups can be chained
  // without checks.
  if (kind != Kind::kObject) return kNull;
  const auto it = members.find(key);
  return it == members.end() ? kNull : it->second;
}

bool RadioJson::Has(const std::string& key) const {
  return kind == Kind::kObject && members.count(key) != 0;
}

// No kind is converted into another: the number 1 read through Text gives the fallback, and Number
// and Truth behave the same way.
std::string RadioJson::Text(const std::string& fallback) const {
  return kind == Kind::kString ? string : fallback;
}

double RadioJson::Number(double fallback) const {
  return kind == Kind::kNumber ? number : fallback;
}

bool RadioJson::Truth(bool fallback) const {
  return kind == Kind::kBool ? boolean : fallback;
}

RadioJson RadioJson::Of(bool b) {
  RadioJson v;
  v.kind = Kind::kBool;
  v.boolean = b;
  return v;
}

RadioJson RadioJson::Of(double n) {
  RadioJson v;
  v.kind = Kind::kNumber;
  v.number = n;
  return v;
}

RadioJson RadioJson::Of(const std::string& s) {
  RadioJson v;
  v.kind = Kind::kString;
  v.string = s;
  return v;
}
