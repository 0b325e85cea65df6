/*
 * Turns the text of one service document into a libxml2 tree and hands each child of its root to a
 * typed parser. Authentication and Cache children get their own slots and are parsed at once; any
 * other child must be a content element and replaces the one content parser. The content parser is
 * parsed only after the loop, so when there are several content elements the earlier ones are
 * built and deleted without being parsed. Clear deletes the parsers before the tree they point
 * into, and every Parse begins with it. The typed getters check the content parser's type id
 * before casting.
 */
#include "framework/service/TBVXMLParser.h"

#include <libxml/parser.h>

#include "framework/service/TBVXMLAuthenticationParser.h"
#include "framework/service/TBVXMLCacheParser.h"
#include "framework/service/TBVXMLDateTimeParser.h"
#include "framework/service/TBVXMLFavouritesParser.h"
#include "framework/service/TBVXMLInfosParser.h"
#include "framework/service/TBVXMLLocalizationParser.h"
#include "framework/service/TBVXMLMenuAssetParser.h"
#include "framework/service/TBVXMLMenuNodeParser.h"
#include "framework/service/TBVXMLPresetsParser.h"
#include "framework/service/TBVXMLTransactionParser.h"
#include "framework/text/TMAString.h"

namespace {

// Blank text between elements is dropped (XML_PARSE_NOBLANKS); no network
// access for anything the document names; libxml2's messages about
// malformed texts are not printed, the false result says it all. Entities
// are neither substituted nor loaded (libxml2's defaults are kept).
constexpr int kParseOptions =
    XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Called by libxml2 at a <!DOCTYPE ...>, before its declarations are read:
// stops the parse, which then yields no document.
void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  // Stopping makes the parse end with XML_ERR_USER_STOP, which ReadDocument checks so that it can
  // drop the partly built document.
  xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

xmlDocPtr ReadDocument(const TMAString& text) {
  // Empty text gives no document without calling libxml2, so Parse returns false.
  if (text.GetLength() <= 0) return nullptr;
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) return nullptr;
  // The hook must be set before the read, since the document type declaration is met during
  // xmlCtxtReadMemory.
  context->sax->internalSubset = RefuseDocumentType;
  xmlDocPtr doc = xmlCtxtReadMemory(context, text.GetString(), text.GetLength(), "brisval.xml",
                                    nullptr, kParseOptions);
  // A stopped parse still hands back the empty document it had begun.
  if (doc && context->errNo == XML_ERR_USER_STOP) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  // The context is freed whether or not a document came back; a kept document outlives it and
  // belongs to the caller.
  xmlFreeParserCtxt(context);
  return doc;
}

}  // namespace

TBVXMLParser::TBVXMLParser()
    : document(nullptr), authentication(nullptr), cache(nullptr), content(nullptr) {}

TBVXMLParser::~TBVXMLParser() { Clear(); }

// Parsers go before the tree because they hold pointers into it. Each pointer is reset, so a Clear
// followed by the destructor's Clear deletes nothing twice.
void TBVXMLParser::Clear() {
  delete content;
  content = nullptr;
  delete cache;
  cache = nullptr;
  delete authentication;
  authentication = nullptr;
  if (document) xmlFreeDoc(document);
  document = nullptr;
}

bool TBVXMLParser::Parse(const TMAString& text) {
  // Starting from empty means no part of an earlier document survives into this one, even when
  // this parse fails.
  Clear();
  document = ReadDocument(text);
  // This also covers text that libxml2 refuses and a parse stopped at a document type declaration.
  if (!document) return false;
  xmlNodePtr root = xmlDocGetRootElement(document);
  // IsElement is false for a null root, so a tree without a root element is refused here too.
  if (!TBVXMLObjectParser::IsElement(root, "Brisval")) return false;
  for (xmlNodePtr child = root->children; child; child = child->next) {
    if (TBVXMLObjectParser::IsElement(child, "Authentication")) {
      // A repeated Authentication replaces the earlier one, and the last one must parse as well.
      delete authentication;
      authentication = new TBVXMLAuthenticationParser(document, child);
      // On failure the parser stays in its slot; the next Parse, Clear or the destructor deletes
      // it.
      if (!authentication->Parse()) return false;
    } else if (TBVXMLObjectParser::IsElement(child, "Cache")) {
      delete cache;
      cache = new TBVXMLCacheParser(document, child);
      if (!cache->Parse()) return false;
    } else {
      // Comments, processing instructions and non-blank text also reach this branch, and
      // MakeContentParser gives none for them, so they fail the parse.
      TBVXMLObjectParser* parser = MakeContentParser(child);
      if (!parser) return false;
      delete content;
      content = parser;
    }
  }
  // With no content element the result is true once the other parts have parsed; for example
  // <Brisval><Cache .../></Brisval> succeeds with GetContentType 0.
  return content ? content->Parse() : true;
}

TBVXMLObjectParser* TBVXMLParser::MakeContentParser(xmlNodePtr child) const {
  using P = TBVXMLObjectParser;
  if (P::IsElement(child, "Menu")) {
    // Only the first child node decides. Blank text is already gone, but a leading comment or an
    // empty Menu yields none, and the parse fails.
    if (P::IsElement(child->children, "Node")) return new TBVXMLMenuNodeParser(document, child);
    if (P::IsElement(child->children, "Asset")) return new TBVXMLMenuAssetParser(document, child);
    return nullptr;
  }
  if (P::IsElement(child, "Presets")) return new TBVXMLPresetsParser(document, child);
  if (P::IsElement(child, "Favourites")) return new TBVXMLFavouritesParser(document, child);
  if (P::IsElement(child, "Infos")) return new TBVXMLInfosParser(document, child);
  if (P::IsElement(child, "DateTime")) return new TBVXMLDateTimeParser(document, child);
  if (P::IsElement(child, "Transaction")) return new TBVXMLTransactionParser(document, child);
  if (P::IsElement(child, "Localization")) return new TBVXMLLocalizationParser(document, child);
  return nullptr;
}

// Type ids start at 1, so 0 matches no getter, and each getter returns none when there is no
// content.
int TBVXMLParser::GetContentType() const { return content ? content->GetType() : 0; }

TBVXMLMenuNodeParser* TBVXMLParser::GetMenuNodeParser() const {
  // The static_cast is reached only after the stored type id matched.
  return GetContentType() == TBVXMLObjectParser::kMenuNode
             ? static_cast<TBVXMLMenuNodeParser*>(content)
             : nullptr;
}

TBVXMLMenuAssetParser* TBVXMLParser::GetMenuAssetParser() const {
  return GetContentType() == TBVXMLObjectParser::kMenuAsset
             ? static_cast<TBVXMLMenuAssetParser*>(content)
             : nullptr;
}

TBVXMLPresetsParser* TBVXMLParser::GetPresetsParser() const {
  return GetContentType() == TBVXMLObjectParser::kPresets
             ? static_cast<TBVXMLPresetsParser*>(content)
             : nullptr;
}

TBVXMLFavouritesParser* TBVXMLParser::GetFavouritesParser() const {
  return GetContentType() == TBVXMLObjectParser::kFavourites
             ? static_cast<TBVXMLFavouritesParser*>(content)
             : nullptr;
}

TBVXMLInfosParser* TBVXMLParser::GetInfosParser() const {
  return GetContentType() == TBVXMLObjectParser::kInfos ? static_cast<TBVXMLInfosParser*>(content)
                                                        : nullptr;
}

TBVXMLDateTimeParser* TBVXMLParser::GetDateTimeParser() const {
  return GetContentType() == TBVXMLObjectParser::kDateTime
             ? static_cast<TBVXMLDateTimeParser*>(content)
             : nullptr;
}

TBVXMLTransactionParser* TBVXMLParser::GetTransactionParser() const {
  return GetContentType() == TBVXMLObjectParser::kTransaction
             ? static_cast<TBVXMLTransactionParser*>(content)
             : nullptr;
}

TBVXMLLocalizationParser* TBVXMLParser::GetLocalizationParser() const {
  return GetContentType() == TBVXMLObjectParser::kLocalization
             ? static_cast<TBVXMLLocalizationParser*>(content)
             : nullptr;
}
