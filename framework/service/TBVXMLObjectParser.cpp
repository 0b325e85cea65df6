#include "framework/service/TBVXMLObjectParser.h"

#include <climits>
#include <cstring>
#include <string>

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

// Decodes, trims and hands a libxml2 string to out, then releases it.
void TakeValue(xmlChar* value, TMAString& out) {
  TMAString decoded = TBVXMLObjectParser::Unescape(reinterpret_cast<const char*>(value));
  xmlFree(value);
  TBVXMLObjectParser::Trim(decoded);
  // A decoded %00 inside a value would leave a string whose length runs
  // past its C text; consumers copy by either, so values stop at the first
  // zero byte and both always agree.
  out = decoded.GetString();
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

bool TBVXMLObjectParser::GetText(xmlNodePtr node, TMAString& out) {
  if (!node) return false;
  xmlChar* text = xmlNodeListGetString(node->doc, node->children, 1);
  if (!text) return false;
  TakeValue(text, out);
  return true;
}

bool TBVXMLObjectParser::GetTextInt(xmlNodePtr node, int* out) {
  TMAString text;
  if (!GetText(node, text)) return false;
  *out = DecimalValue(text.GetString());
  return true;
}

bool TBVXMLObjectParser::GetAttribute(xmlNodePtr node, const char* name, TMAString& out) {
  if (!node || node->type != XML_ELEMENT_NODE || !name) return false;
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return false;
  TakeValue(value, out);
  return true;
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
  TMAString result;
  if (!text) return result;
  std::string bytes;
  const char* p = text;
  for (;;) {
    const char* percent = std::strchr(p, '%');
    if (!percent) {
      bytes.append(p);
      break;
    }
    bytes.append(p, static_cast<size_t>(percent - p));
    // Both characters must be there before either is read: a '%' near
    // the end never reads past the terminating NUL.
    if (percent[1] == '\0' || percent[2] == '\0') break;
    bytes.push_back(static_cast<char>(NibbleValue(percent[1]) * 16 + NibbleValue(percent[2])));
    p = percent + 3;
  }
  result.SetData(bytes.data(), static_cast<int>(bytes.size()));
  return result;
}

void TBVXMLObjectParser::Trim(TMAString& text) {
  const int length = text.GetLength();
  const char* s = text.GetString();
  if (!s || length <= 0) return;
  int first = 0;
  while (first < length && IsTrimmed(s[first])) ++first;
  if (first == length || s[first] == '\0') {
    text = "";
    return;
  }
  int last = length - 1;
  while (last > first && IsTrimmed(s[last])) --last;
  if (first == 0 && last == length - 1) return;
  // SetData copies before it frees, so a source inside the string is safe.
  text.SetData(s + first, last - first + 1);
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
  if (!GetText(node, lines[index])) lines[index] = "";
  return true;
}
