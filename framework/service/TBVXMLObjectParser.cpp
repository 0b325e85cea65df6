#include "framework/service/TBVXMLObjectParser.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "framework/text/CharsetConversion.h"

namespace {

// Nibble value of one escape character. Only upper-case hex digits count:
// the service writes them that way and the device has always read any other
// character as 0.
int NibbleValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

bool IsTrimmed(char c) { return c == '\r' || c == '\n' || c == ' '; }

// %XX decoding of text into bytes; when escaped is given, it receives for
// each byte whether an escape gave it.
std::string Decode(const char* text, std::vector<bool>* escaped) {
  std::string bytes;
  if (!text) return bytes;
  const char* p = text;
  for (;;) {
    const char* percent = std::strchr(p, '%');
    const size_t plain = percent ? static_cast<size_t>(percent - p) : std::strlen(p);
    bytes.append(p, plain);
    if (escaped) escaped->insert(escaped->end(), plain, false);
    if (!percent) break;
    // Both characters must be there before either is read: a '%' near
    // the end never reads past the terminating NUL.
    if (percent[1] == '\0' || percent[2] == '\0') break;
    bytes.push_back(static_cast<char>(NibbleValue(percent[1]) * 16 + NibbleValue(percent[2])));
    if (escaped) escaped->push_back(true);
    p = percent + 3;
  }
  return bytes;
}

// The bytes Trim keeps of s[0, length): *first and *count; 0 when none.
void TrimmedSpan(const char* s, int length, int* first, int* count) {
  *first = 0;
  *count = 0;
  if (!s || length <= 0) return;
  int from = 0;
  while (from < length && IsTrimmed(s[from])) ++from;
  if (from == length || s[from] == '\0') return;
  int last = length - 1;
  while (last > from && IsTrimmed(s[last])) --last;
  *first = from;
  *count = last - from + 1;
}

// Decodes, trims and hands a libxml2 string to out, then releases it. A
// shown value is also put in the display's Latin-1 with no control byte:
// libxml2 gives its text (references resolved) in UTF-8, while the bytes of
// the escapes are in whatever character set the service wrote them, so each
// run of the one and of the other is converted on its own.
void TakeValue(xmlChar* value, TMAString& out, bool shown) {
  std::vector<bool> escaped;
  const std::string bytes =
      Decode(reinterpret_cast<const char*>(value), shown ? &escaped : nullptr);
  xmlFree(value);
  int first = 0;
  int count = 0;
  TrimmedSpan(bytes.data(), static_cast<int>(bytes.size()), &first, &count);
  // A decoded %00 inside a value would leave a string whose length runs
  // past its C text; consumers copy by either, so values stop at the first
  // zero byte and both always agree.
  const size_t begin = static_cast<size_t>(first);
  size_t end = begin + static_cast<size_t>(count);
  const size_t zero = bytes.find('\0', begin);
  if (zero < end) end = zero;
  if (!shown) {
    out.SetData(bytes.data() + begin, static_cast<int>(end - begin));
    return;
  }
  std::string text;
  for (size_t i = begin; i < end;) {
    size_t j = i;
    while (j < end && escaped[j] == escaped[i]) ++j;
    text += Utf8OrLatin1ToLatin1(bytes.substr(i, j - i));
    i = j;
  }
  out = text.c_str();
}

}  // namespace

TBVXMLObjectParser::TBVXMLObjectParser(int type, xmlDocPtr document, xmlNodePtr element)
    : document(document), element(element), type(type) {}

TBVXMLObjectParser::~TBVXMLObjectParser() = default;

int TBVXMLObjectParser::CountChildren(xmlNodePtr node) {
  if (!node) return 0;
  int count = 0;
  for (xmlNodePtr child = node->children; child; child = child->next) ++count;
  return count;
}

bool TBVXMLObjectParser::IsElement(xmlNodePtr node, const char* name) {
  return node && node->type == XML_ELEMENT_NODE && name &&
         xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool TBVXMLObjectParser::ReadText(xmlNodePtr node, TMAString& out, bool shown) {
  if (!node) return false;
  xmlChar* text = xmlNodeListGetString(node->doc, node->children, 1);
  if (!text) return false;
  TakeValue(text, out, shown);
  return true;
}

bool TBVXMLObjectParser::GetText(xmlNodePtr node, TMAString& out) {
  return ReadText(node, out, false);
}

bool TBVXMLObjectParser::GetShownText(xmlNodePtr node, TMAString& out) {
  return ReadText(node, out, true);
}

bool TBVXMLObjectParser::GetTextInt(xmlNodePtr node, int* out) {
  TMAString text;
  if (!GetText(node, text)) return false;
  *out = DecimalValue(text.GetString());
  return true;
}

bool TBVXMLObjectParser::ReadAttribute(xmlNodePtr node, const char* name, TMAString& out,
                                       bool shown) {
  if (!node || node->type != XML_ELEMENT_NODE || !name) return false;
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return false;
  TakeValue(value, out, shown);
  return true;
}

bool TBVXMLObjectParser::GetAttribute(xmlNodePtr node, const char* name, TMAString& out) {
  return ReadAttribute(node, name, out, false);
}

bool TBVXMLObjectParser::GetShownAttribute(xmlNodePtr node, const char* name, TMAString& out) {
  return ReadAttribute(node, name, out, true);
}

bool TBVXMLObjectParser::GetAttributeInt(xmlNodePtr node, const char* name, int* out) {
  TMAString text;
  if (!GetAttribute(node, name, text)) return false;
  *out = DecimalValue(text.GetString());
  return true;
}

bool TBVXMLObjectParser::GetAttributeBool(xmlNodePtr node, const char* name, bool* out) {
  int value = 0;
  if (!GetAttributeInt(node, name, &value)) return false;
  *out = value != 0;
  return true;
}

TMAString TBVXMLObjectParser::Unescape(const char* text) {
  const std::string bytes = Decode(text, nullptr);
  TMAString result;
  result.SetData(bytes.data(), static_cast<int>(bytes.size()));
  return result;
}

void TBVXMLObjectParser::Trim(TMAString& text) {
  const int length = text.GetLength();
  int first = 0;
  int count = 0;
  TrimmedSpan(text.GetString(), length, &first, &count);
  if (first == 0 && count == length) return;
  // SetData copies before it frees, so a source inside the string is safe.
  text.SetData(text.GetString() + first, count);
}

int TBVXMLObjectParser::DecimalValue(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<long long>(INT_MAX) + 1)
      value = static_cast<long long>(INT_MAX) + 1;  // saturated; more digits change nothing
  }
  if (negative) return static_cast<int>(-value);  // -(INT_MAX + 1) is INT_MIN
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

bool TBVXMLObjectParser::MoveFirst(xmlNodePtr list, xmlNodePtr* cursor) {
  if (!list || !list->children) return false;
  *cursor = list->children;
  return true;
}

bool TBVXMLObjectParser::MoveLast(xmlNodePtr list, xmlNodePtr* cursor) {
  if (!list || !list->last) return false;
  *cursor = list->last;
  return true;
}

bool TBVXMLObjectParser::MoveNext(xmlNodePtr* cursor) {
  if (!*cursor || !(*cursor)->next) return false;
  *cursor = (*cursor)->next;
  return true;
}

bool TBVXMLObjectParser::MovePrevious(xmlNodePtr* cursor) {
  if (!*cursor || !(*cursor)->prev) return false;
  *cursor = (*cursor)->prev;
  return true;
}

bool TBVXMLObjectParser::ReadTextLine(xmlNodePtr node, TMAString (&lines)[kTextLineCount]) {
  int position = 0;
  if (!IsElement(node, "TextLine") || !GetAttributeInt(node, "Position", &position)) return false;
  // Unsigned, so that 0 and negative positions fall outside too.
  const unsigned index = static_cast<unsigned>(position) - 1u;
  if (index >= static_cast<unsigned>(kTextLineCount)) return false;
  if (!GetShownText(node, lines[index])) lines[index] = "";
  return true;
}
