/*
 * Turns an update command document into an UpdateCommand with libxml2, and builds the program's
 * own command document for a given host. ParseUpdateCommand reads only the direct children of the
 * root "msg". Each "download" becomes a DownloadEntry, and each "parameterValueStruct" under
 * "setParameterValue" goes to ApplyParameter, which reads numbers through ReadInt. Unknown
 * elements and parameter names are skipped. The text from BuiltInCommandDocument parses back into
 * four download entries and no parameters.
 */
#include "update/UpdateCommand.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool NameIs(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE &&
         xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// The text of the first child element of that name, up to 127 bytes; empty
// when there is none.
std::string FindChildText(const xmlNode* node, const char* name) {
  // Only the first element of that name counts; later ones of the same name are ignored.
  // xmlNodeGetContent also joins the text of nested elements.
  for (const xmlNode* c = node->children; c; c = c->next) {
    if (!NameIs(c, name)) continue;
    xmlChar* text = xmlNodeGetContent(c);
    std::string s;
    if (text) {
      s = reinterpret_cast<const char*>(text);
      xmlFree(text);
    }
    // For example, a 200-byte url keeps only its first 127 bytes.
    if (s.size() > kMaxElementText) s.resize(kMaxElementText);
    return s;
  }
  return std::string();
}

// A decimal value as "%d" reads it (leading blanks, a sign, digits), clamped
// to [lo, hi]; false when no number is there.
bool ReadInt(const std::string& text, int lo, int hi, int& out) {
  const char* p = text.c_str();
  char* end = nullptr;
  // Text after the digits is ignored, so "12abc" reads as 12. On overflow strtoll saturates, and
  // the clamp below then gives hi.
  long long v = std::strtoll(p, &end, 10);
  if (end == p) return false;
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  out = static_cast<int>(v);
  return true;
}

void ApplyParameter(const std::string& name, const std::string& value, UpdateParameters& p) {
  if (name == "downloadLogin") {
    p.hasDownloadLogin = true;
    p.downloadLogin = value;
  } else if (name == "upTimer") {
    int hours = 0;
    // 0 hours would check again and again without pause: not taken.
    if (ReadInt(value, 0, kMaxHours, hours) && hours > 0) {
      p.hasUpTimer = true;
      p.upTimerHours = hours;
    }
  } else if (name == "pendingTimer") {
    // Unlike upTimer, 0 is taken here. "-5" clamps to 0 and still sets hasPendingTimer.
    if (ReadInt(value, 0, kMaxPendingMinutes, p.pendingMinutes)) p.hasPendingTimer = true;
  } else if (name == "delay") {
    if (ReadInt(value, 0, kMaxHours, p.delayHours)) p.hasDelay = true;
  }
}

}  // namespace

bool ParseUpdateCommand(const char* text, size_t length, UpdateCommand& out) {
  // The reset comes first, so every false return leaves out empty.
  out = UpdateCommand();
  // xmlReadMemory takes an int length, so anything longer than INT_MAX is refused before the cast.
  if (!text || length == 0 || length > INT_MAX) return false;
  // No network, no entity substitution, no DTD loading: the document is data.
  xmlDocPtr doc =
      xmlReadMemory(text, static_cast<int>(length), "brisval.xml", nullptr,
                    XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  xmlNode* root = xmlDocGetRootElement(doc);
  if (!root || !NameIs(root, "msg")) {
    xmlFreeDoc(doc);
    return false;
  }
  for (xmlNode* c = root->children; c; c = c->next) {
    if (NameIs(c, "download")) {
      // Downloads past kMaxDownloads are dropped, but the loop goes on, so a later
      // setParameterValue still applies.
      if (out.downloads.size() >= kMaxDownloads) continue;
      DownloadEntry e;
      e.commandKey = FindChildText(c, "commandKey");
      e.fileType = FindChildText(c, "fileType");
      e.url = FindChildText(c, "url");
      out.downloads.push_back(std::move(e));
    } else if (NameIs(c, "setParameterValue")) {
      for (xmlNode* s = c->children; s; s = s->next) {
        if (!NameIs(s, "parameterValueStruct")) continue;
        // A missing name gives an empty string, which matches no parameter. A missing value sets
        // no number, but it does set an empty downloadLogin. When a parameter is repeated, the
        // last one wins.
        ApplyParameter(FindChildText(s, "name"), FindChildText(s, "value"), out.parameters);
      }
    }
  }
  xmlFreeDoc(doc);
  return true;
}

std::string BuiltInCommandDocument(const std::string& host) {
  struct File {
    const char* key;
    const char* type;
    const char* name;
  };
  static constexpr File kFiles[] = {
      {"001", "1 Firmware updgrade", "brisvalk.bin"},
      {"003", "3 Firmware updgrade", "brisvalk.md5sum"},
      {"002", "2 Firmware updgrade", "brisvalrd.bin"},
      {"004", "3 Firmware updgrade", "brisvalrd.md5sum"},
  };
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<msg>\n";
  for (const File& f : kFiles) {
    doc += "<download><commandKey>";
    doc += f.key;
    doc += "</commandKey><fileType>";
    doc += f.type;
    doc += "</fileType><url>http://";
    doc += host;
    doc += "/Firmware/brisval/bin/";
    doc += f.name;
    doc += "</url></download>\n";
  }
  doc += "</msg>\n";
  return doc;
}
