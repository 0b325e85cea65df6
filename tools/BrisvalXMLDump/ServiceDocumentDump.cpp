/*
 * Turns every part a TBVXMLParser holds into text, appending one "name: value" line per field or
 * list item to a single string. Writer formats the values and owns the current dotted prefix.
 * Scope objects, stacked as the Dump functions nest, extend that prefix on entry and restore it on
 * exit, so a field prints as asset.audioStream.codec: "...". Each list is walked through its
 * parser's First call for index 0 and its Next call for every later index, so each loop must run
 * in order from 0, and it leaves the parsers' cursors moved. DumpServiceDocument sets the order:
 * authentication, cache, the content type, then every content parser its getters return.
 */
#include "tools/BrisvalXMLDump/ServiceDocumentDump.h"

#include <cstdio>

#include "framework/service/TBVXMLAudioStreamParser.h"
#include "framework/service/TBVXMLAuthenticationParser.h"
#include "framework/service/TBVXMLBase64Data.h"
#include "framework/service/TBVXMLBookmarkActionsParser.h"
#include "framework/service/TBVXMLButtonsParser.h"
#include "framework/service/TBVXMLCacheParser.h"
#include "framework/service/TBVXMLDataStreamParser.h"
#include "framework/service/TBVXMLDateTimeParser.h"
#include "framework/service/TBVXMLFavouritesParser.h"
#include "framework/service/TBVXMLInfosParser.h"
#include "framework/service/TBVXMLLocalizationParser.h"
#include "framework/service/TBVXMLMenuAssetParser.h"
#include "framework/service/TBVXMLMenuNodeParser.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/service/TBVXMLPresetsParser.h"
#include "framework/service/TBVXMLStreamURLsParser.h"
#include "framework/service/TBVXMLTransactionParser.h"
#include "framework/text/TMAString.h"

namespace {

// Payload bytes shown in hex before the dump abbreviates.
constexpr unsigned kShownPayloadBytes = 16;

// Appends to a string it borrows, so that string must outlive it; every line starts with the
// public prefix, which Scope changes.
class Writer {
 public:
  explicit Writer(std::string& out) : out(out) {}

  // With prefix "cache." and value 3, Int("menuCount", 3) ends here and appends the line
  // cache.menuCount: 3.
  void Line(const std::string& name, const std::string& value) {
    out += prefix + name + ": " + value + "\n";
  }
  void Int(const std::string& name, long long value) { Line(name, std::to_string(value)); }
  void Bool(const std::string& name, bool value) { Line(name, value ? "yes" : "no"); }
  void Text(const std::string& name, const TMAString& value) { Line(name, Quoted(value)); }
  // Shows the byte count, then at most the first kShownPayloadBytes bytes as two uppercase hex
  // digits each, and "..." when more follow. For example, 20 bytes give "20 bytes ", then 32
  // digits, then "...". A null pointer or a zero size prints only the count.
  void Payload(const std::string& name, const TBVXMLBase64Data& data) {
    std::string value = std::to_string(data.size) + " bytes";
    if (data.data && data.size > 0) {
      value += " ";
      for (unsigned i = 0; i < data.size && i < kShownPayloadBytes; ++i) value += Hex(data.data[i]);
      if (data.size > kShownPayloadBytes) value += "...";
    }
    Line(name, value);
  }
  void Unreadable(const std::string& name) { Line(name, "unreadable"); }

  // Wraps the text's GetLength() bytes in double quotes, so embedded zero bytes are kept too. A
  // quote or a backslash gets a backslash before it, and printable ASCII 0x20..0x7E stays as it
  // is. Any other byte becomes \xHH: a tab becomes \x09 and byte 0xC3 becomes \xC3.
  static std::string Quoted(const TMAString& value) {
    std::string s = "\"";
    const char* p = value.GetString();
    for (int i = 0; i < value.GetLength(); ++i) {
      // The cast to unsigned char makes bytes from 0x80 up compare above 0x7E and format as two
      // hex digits instead of a negative value.
      const unsigned char c = static_cast<unsigned char>(p[i]);
      if (c == '"' || c == '\\')
        s += std::string("\\") + static_cast<char>(c);
      else if (c >= 0x20 && c < 0x7F)
        s += static_cast<char>(c);
      else
        s += "\\x" + Hex(c);
    }
    return s + "\"";
  }

  // Public so that Scope can extend and restore it; it is empty at the top level.
  std::string prefix;

 private:
  // Two digits plus the terminator fill text exactly, since an unsigned char never exceeds FF.
  static std::string Hex(unsigned char c) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", c);
    return text;
  }

  std::string& out;
};

// Sets a name prefix for the lines written while it lives.
class Scope {
 public:
  // Saves the prefix before appending the name and a dot, and the destructor puts the saved copy
  // back. Nested scopes therefore unwind in reverse order, and a function that returns leaves its
  // caller's prefix as it found it.
  Scope(Writer& w, const std::string& name) : w(w), saved(w.prefix) { w.prefix += name + "."; }
  ~Scope() { w.prefix = saved; }
  // Copying is deleted so that each saved prefix is restored by exactly one destructor.
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  Writer& w;
  std::string saved;
};

// Item("url", 3) gives "url[3]", the name of one list entry.
std::string Item(const char* name, int index) {
  return std::string(name) + "[" + std::to_string(index) + "]";
}

// Every field prints in a fixed order under "authentication.", whatever the error code or the
// flags hold.
void DumpAuthentication(Writer& w, TBVXMLAuthenticationParser& a) {
  Scope s(w, "authentication");
  w.Int("errorCode", a.errorCode);
  w.Text("errorTitle", a.errorTitle);
  w.Bool("hasSynchronization", a.hasSynchronization);
  w.Text("defaultPassword", a.defaultPassword);
  w.Text("newToken", a.newToken);
  w.Bool("hasNewSvcAddress", a.hasNewSvcAddress);
  w.Text("svcHost", a.svcHost);
  w.Text("svcIPAddress", a.svcIPAddress);
  w.Int("svcPort", a.svcPort);
  w.Text("svcAddress", a.svcAddress);
}

void DumpCache(Writer& w, TBVXMLCacheParser& c) {
  Scope s(w, "cache");
  w.Int("validityMenus", c.validityMenus);
  w.Int("validityPresets", c.validityPresets);
  w.Int("validityFavourites", c.validityFavourites);
  w.Bool("mustUpdateMenus", c.mustUpdateMenus);
  w.Bool("mustUpdatePresets", c.mustUpdatePresets);
  w.Bool("mustUpdateFavourites", c.mustUpdateFavourites);
  w.Int("menuCount", c.menuCount);
  // The count comes from the parser. Index 0 asks FirstMenuToUpdate and each later index asks
  // NextMenuToUpdate. An entry that does not read prints as menuToUpdate[i]: unreadable, and the
  // walk goes on with Next.
  for (int i = 0; i < c.menuCount; ++i) {
    int id = 0;
    if (i == 0 ? c.FirstMenuToUpdate(&id) : c.NextMenuToUpdate(&id))
      w.Int(Item("menuToUpdate", i), id);
    else
      w.Unreadable(Item("menuToUpdate", i));
  }
}

// A null list prints one line at the caller's prefix, such as asset.audioStream.streamURLs: none,
// instead of opening a scope.
void DumpStreamURLs(Writer& w, TBVXMLStreamURLsParser* urls) {
  if (!urls) {
    w.Line("streamURLs", "none");
    return;
  }
  Scope s(w, "streamURLs");
  w.Int("count", urls->count);
  for (int i = 0; i < urls->count; ++i) {
    TMAString host;
    TMAString ip;
    TMAString url;
    uint16_t port = 0;
    uint8_t access = 0;
    const bool ok = i == 0 ? urls->FirstStreamURL(host, ip, &port, url, &access)
                           : urls->NextStreamURL(host, ip, &port, url, &access);
    if (!ok) {
      w.Unreadable(Item("url", i));
      continue;
    }
    // Writes one line per URL: the quoted URL, then its host, IP, port and access. The uint8_t
    // access goes through to_string so that it prints as a number and not as a character.
    w.Line(Item("url", i), Writer::Quoted(url) + " host=" + Writer::Quoted(host) +
                               " ip=" + Writer::Quoted(ip) + " port=" + std::to_string(port) +
                               " access=" + std::to_string(access));
  }
}

// A null stream prints as audioStream: none under the caller's prefix; otherwise its stream URLs
// nest under "audioStream.".
void DumpAudioStream(Writer& w, TBVXMLAudioStreamParser* a) {
  if (!a) {
    w.Line("audioStream", "none");
    return;
  }
  Scope s(w, "audioStream");
  w.Int("streamType", a->streamType);
  w.Int("access", a->access);
  w.Text("format", a->format);
  w.Text("codec", a->codec);
  w.Int("bitRate", a->bitRate);
  w.Int("channels", a->channels);
  w.Int("sampleRate", a->sampleRate);
  w.Int("duration", a->duration);
  w.Int("fileSize", a->fileSize);
  w.Int("volumeAdjustment", a->volumeAdjustment);
  w.Payload("rendering", a->rendering);
  DumpStreamURLs(w, a->streamURLs);
}

// Its one caller passes b only when both the asset's flag and its pointer are set.
void DumpBookmarkActions(Writer& w, TBVXMLBookmarkActionsParser* b) {
  Scope s(w, "bookmarkActions");
  w.Int("count", b->count);
  for (int i = 0; i < b->count; ++i) {
    int begin = 0;
    int end = 0;
    bool show = false;
    bool add = false;
    TMAString extra;
    TMAString showTitle;
    TMAString menuTitle;
    const bool ok =
        i == 0 ? b->FirstBookmarkAction(&begin, &end, extra, &show, showTitle, &add, menuTitle)
               : b->NextBookmarkAction(&begin, &end, extra, &show, showTitle, &add, menuTitle);
    if (!ok) {
      w.Unreadable(Item("action", i));
      continue;
    }
    w.Line(Item("action", i),
           std::to_string(begin) + "-" + std::to_string(end) + " extra=" + Writer::Quoted(extra) +
               " showUser=" + (show ? "1" : "0") + " " + Writer::Quoted(showTitle) +
               " contextual=" + (add ? "1" : "0") + " " + Writer::Quoted(menuTitle));
  }
}

// Menu items use the same First/Next order as the other lists, with the id, the quoted title and
// the icon on one line.
void DumpMenuNode(Writer& w, TBVXMLMenuNodeParser& m) {
  Scope s(w, "menu");
  w.Int("menuID", m.menuID);
  w.Text("title", m.title);
  w.Int("iconID", m.iconID);
  w.Int("backMenuID", m.backMenuID);
  w.Bool("isCachable", m.isCachable);
  w.Int("itemCount", m.itemCount);
  for (int i = 0; i < m.itemCount; ++i) {
    int id = 0;
    int icon = 0;
    TMAString title;
    const bool ok = i == 0 ? m.FirstMenuItem(&id, title, &icon) : m.NextMenuItem(&id, title, &icon);
    if (ok)
      w.Line(Item("item", i),
             std::to_string(id) + " " + Writer::Quoted(title) + " icon=" + std::to_string(icon));
    else
      w.Unreadable(Item("item", i));
  }
}

// The data stream prints under asset.dataStream. only when both hasDataStream and the pointer are
// set; the flag line itself always prints.
void DumpMenuAsset(Writer& w, TBVXMLMenuAssetParser& a) {
  Scope s(w, "asset");
  w.Int("menuID", a.menuID);
  w.Text("title", a.title);
  w.Int("iconID", a.iconID);
  w.Int("backMenuID", a.backMenuID);
  w.Bool("isCachable", a.isCachable);
  w.Int("assetType", a.assetType);
  w.Int("playMode", a.playMode);
  w.Int("reloadMenuID", a.reloadMenuID);
  w.Int("authProfile", a.authProfile);
  DumpAudioStream(w, a.audioStream);
  w.Bool("hasDataStream", a.hasDataStream);
  if (a.hasDataStream && a.dataStream) {
    Scope d(w, "dataStream");
    w.Int("streamType", a.dataStream->streamType);
    DumpStreamURLs(w, a.dataStream->streamURLs);
  }
  w.Bool("hasBookmarkActions", a.hasBookmarkActions);
  if (a.hasBookmarkActions && a.bookmarkActions) DumpBookmarkActions(w, a.bookmarkActions);
}

void DumpPresets(Writer& w, TBVXMLPresetsParser& p) {
  Scope s(w, "presets");
  w.Int("count", p.count);
  for (int i = 0; i < p.count; ++i) {
    uint8_t button = 0;
    int id = 0;
    int icon = 0;
    TMAString title;
    const bool ok = i == 0 ? p.FirstPreset(&button, &id, title, &icon)
                           : p.NextPreset(&button, &id, title, &icon);
    // The uint8_t button goes through to_string so that it prints as a number.
    if (ok)
      w.Line(Item("preset", i), "button=" + std::to_string(button) + " " + std::to_string(id) +
                                    " " + Writer::Quoted(title) + " icon=" + std::to_string(icon));
    else
      w.Unreadable(Item("preset", i));
  }
}

void DumpFavourites(Writer& w, TBVXMLFavouritesParser& f) {
  Scope s(w, "favourites");
  w.Int("count", f.count);
  for (int i = 0; i < f.count; ++i) {
    int id = 0;
    int status = 0;
    int menu = 0;
    int start = 0;
    bool canContinue = false;
    TMAString title;
    // Holds one TMAString per text line, kTextLineCount of them, filled by the cursor call.
    TMAString lines[TBVXMLObjectParser::kTextLineCount];
    const bool ok = i == 0
                        ? f.FirstFavourite(&id, title, &status, &canContinue, &menu, &start, lines)
                        : f.NextFavourite(&id, title, &status, &canContinue, &menu, &start, lines);
    if (!ok) {
      w.Unreadable(Item("favourite", i));
      continue;
    }
    std::string value = std::to_string(id) + " " + Writer::Quoted(title) +
                        " status=" + std::to_string(status) +
                        " continue=" + (canContinue ? "1" : "0") + " menu=" + std::to_string(menu) +
                        " start=" + std::to_string(start) + " lines=";
    // Puts commas between the quoted lines and none after the last, which it finds by comparing
    // the element's address with the last one's. Two lines a and b give "a","b".
    for (const TMAString& line : lines)
      value += Writer::Quoted(line) +
               (&line == &lines[TBVXMLObjectParser::kTextLineCount - 1] ? "" : ",");
    w.Line(Item("favourite", i), value);
  }
}

void DumpInfos(Writer& w, TBVXMLInfosParser& p) {
  Scope s(w, "infos");
  w.Int("delayOfNextRequest", p.delayOfNextRequest);
  w.Int("infoCount", p.infoCount);
  // The info count is read once, before the walk. The inner itemCount is read after each info has
  // been read, so each info gets the bound the parser holds at that moment.
  const int infoCount = p.infoCount;
  for (int i = 0; i < infoCount; ++i) {
    TMAString text;
    TBVXMLBase64Data icon;
    const bool ok = i == 0 ? p.FirstInfo(text, &icon) : p.NextInfo(text, &icon);
    // The scope opens before the check, so a failed info still prints under its own name, as
    // infos.info[2].read: unreadable.
    Scope info(w, Item("info", i));
    if (!ok) {
      w.Line("read", "unreadable");
      continue;
    }
    w.Text("staticText", text);
    w.Payload("icon", icon);
    const int itemCount = p.itemCount;
    w.Int("itemCount", itemCount);
    for (int k = 0; k < itemCount; ++k) {
      TMAString scrolling;
      TBVXMLBase64Data itemIcon;
      const bool itemOk =
          k == 0 ? p.FirstInfoItem(scrolling, &itemIcon) : p.NextInfoItem(scrolling, &itemIcon);
      if (itemOk)
        w.Line(Item("item", k),
               Writer::Quoted(scrolling) + " icon=" + std::to_string(itemIcon.size) + " bytes");
      else
        w.Unreadable(Item("item", k));
    }
  }
}

void DumpDateTime(Writer& w, TBVXMLDateTimeParser& d) {
  Scope s(w, "dateTime");
  w.Text("date", d.date);
  w.Text("gmtTime", d.gmtTime);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, so 1900 and 1 are added. The 64-byte buffer holds
  // the 19 characters, with room for wider field values.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.time.tm_year + 1900,
                d.time.tm_mon + 1, d.time.tm_mday, d.time.tm_hour, d.time.tm_min, d.time.tm_sec);
  w.Line("time", text);
  w.Int("utc", static_cast<long long>(d.utc));
}

void DumpTransaction(Writer& w, TBVXMLTransactionParser& t) {
  Scope s(w, "transaction");
  w.Int("transactionID", t.transactionID);
  w.Int("menuID", t.menuID);
  w.Int("backMenuID", t.backMenuID);
  w.Bool("hasReload", t.hasReload);
  w.Int("reloadTime", t.reloadTime);
  w.Text("reloadExtraData", t.reloadExtraData);
  w.Text("title", t.title);
  w.Bool("hasTextLines", t.hasTextLines);
  // All kTextLineCount lines print whatever hasTextLines says, numbered from 1: textLine[1],
  // textLine[2] and so on.
  for (int i = 0; i < TBVXMLObjectParser::kTextLineCount; ++i)
    w.Text(Item("textLine", i + 1), t.textLines[i]);
  w.Bool("hasImage", t.hasImage);
  w.Int("imageWidth", t.imageWidth);
  w.Int("imageHeight", t.imageHeight);
  w.Payload("image", t.image);
  w.Bool("hasAudioStream", t.hasAudioStream);
  // The stream prints only when the flag is set. A set flag with a null pointer prints
  // transaction.audioStream: none.
  if (t.hasAudioStream) DumpAudioStream(w, t.audioStream);
  w.Bool("hasButtons", t.hasButtons);
  // Buttons come last, so this early return skips only them; the buttons scope then lives to the
  // end of the function.
  if (!t.hasButtons || !t.buttons) return;
  Scope b(w, "buttons");
  w.Int("count", t.buttons->count);
  for (int i = 0; i < t.buttons->count; ++i) {
    uint8_t type = 0;
    uint8_t button = 0;
    uint8_t mode = 0;
    TMAString extra;
    const bool ok = i == 0 ? t.buttons->FirstButton(&type, &button, &mode, extra)
                           : t.buttons->NextButton(&type, &button, &mode, extra);
    if (ok)
      w.Line(Item("button", i), "type=" + std::to_string(type) + " key=" + std::to_string(button) +
                                    " mode=" + std::to_string(mode) +
                                    " extra=" + Writer::Quoted(extra));
    else
      w.Unreadable(Item("button", i));
  }
}

void DumpLocalization(Writer& w, TBVXMLLocalizationParser& l) {
  Scope s(w, "localization");
  w.Int("status", l.status);
  w.Int("currentID", l.currentID);
  w.Int("itemCount", l.itemCount);
  for (int i = 0; i < l.itemCount; ++i) {
    int id = 0;
    int icon = 0;
    TMAString title;
    // Localization items are read with the same menu-item cursor calls and the same line shape as
    // DumpMenuNode.
    const bool ok = i == 0 ? l.FirstMenuItem(&id, title, &icon) : l.NextMenuItem(&id, title, &icon);
    if (ok)
      w.Line(Item("item", i),
             std::to_string(id) + " " + Writer::Quoted(title) + " icon=" + std::to_string(icon));
    else
      w.Unreadable(Item("item", i));
  }
}

// Maps the content type number to a name for the content line; any number outside the eight listed
// cases prints as none.
const char* ContentName(int type) {
  switch (type) {
    case TBVXMLObjectParser::kMenuNode: return "MenuNode";
    case TBVXMLObjectParser::kMenuAsset: return "MenuAsset";
    case TBVXMLObjectParser::kPresets: return "Presets";
    case TBVXMLObjectParser::kFavourites: return "Favourites";
    case TBVXMLObjectParser::kInfos: return "Infos";
    case TBVXMLObjectParser::kDateTime: return "DateTime";
    case TBVXMLObjectParser::kTransaction: return "Transaction";
    case TBVXMLObjectParser::kLocalization: return "Localization";
    default: return "none";
  }
}

}  // namespace

// Every content getter is tried, not only the one that matches the content type, so each parser a
// getter returns is dumped in this fixed order. At this level the prefix is empty, so each
// section's name starts its lines.
std::string DumpServiceDocument(TBVXMLParser& parser) {
  std::string out;
  Writer w(out);
  // A missing authentication or cache part prints as one "none" line, so the output keeps a fixed
  // shape.
  if (parser.authentication)
    DumpAuthentication(w, *parser.authentication);
  else
    w.Line("authentication", "none");
  if (parser.cache)
    DumpCache(w, *parser.cache);
  else
    w.Line("cache", "none");
  const int type = parser.GetContentType();
  w.Line("content", std::to_string(type) + " " + ContentName(type));
  if (TBVXMLMenuNodeParser* m = parser.GetMenuNodeParser()) DumpMenuNode(w, *m);
  if (TBVXMLMenuAssetParser* a = parser.GetMenuAssetParser()) DumpMenuAsset(w, *a);
  if (TBVXMLPresetsParser* p = parser.GetPresetsParser()) DumpPresets(w, *p);
  if (TBVXMLFavouritesParser* f = parser.GetFavouritesParser()) DumpFavourites(w, *f);
  if (TBVXMLInfosParser* i = parser.GetInfosParser()) DumpInfos(w, *i);
  if (TBVXMLDateTimeParser* d = parser.GetDateTimeParser()) DumpDateTime(w, *d);
  if (TBVXMLTransactionParser* t = parser.GetTransactionParser()) DumpTransaction(w, *t);
  if (TBVXMLLocalizationParser* l = parser.GetLocalizationParser()) DumpLocalization(w, *l);
  return out;
}
