#pragma once

#include <libxml/tree.h>

class TMAString;
class TBVXMLAuthenticationParser;
class TBVXMLCacheParser;
class TBVXMLDateTimeParser;
class TBVXMLFavouritesParser;
class TBVXMLInfosParser;
class TBVXMLLocalizationParser;
class TBVXMLMenuAssetParser;
class TBVXMLMenuNodeParser;
class TBVXMLObjectParser;
class TBVXMLPresetsParser;
class TBVXMLTransactionParser;

// TBVXMLParser: the reader of one radio-service document (root element
// "Brisval"). It owns the libxml2 tree and one typed parser per part: the
// account part (authentication), the cache-control part (cache) and the one
// content part, reached through the typed getters.
//
// Everything it hands out points into its tree and lives until the next
// Parse or Clear or the reader's destruction. After a failed Parse, what
// was built before the failure stays until then.
//
// Documents come from the network, so the tree is built without network
// access and a document that carries a document type declaration is
// refused: the service never sends one, and its entity declarations are the
// one way a few hundred bytes can expand to gigabytes of text.
//
// Threading: none; each reader belongs to the thread of one select loop.
class TBVXMLParser {
 public:
  TBVXMLParser();
  virtual ~TBVXMLParser();
  TBVXMLParser(const TBVXMLParser&) = delete;
  TBVXMLParser& operator=(const TBVXMLParser&) = delete;

  // False when the text is not well-formed XML with the root "Brisval"
  // (any case), a child of the root is not one of Authentication, Cache,
  // Menu, Presets, Favourites, Infos, DateTime, Transaction and
  // Localization, or one of the parts fails to parse. The last content
  // element of a document counts.
  bool Parse(const TMAString& text);
  void Clear();

  // The content parser's type id, 0 when there is no content part.
  int GetContentType() const;
  // The content parser when of that type, else none.
  TBVXMLMenuNodeParser* GetMenuNodeParser() const;
  TBVXMLMenuAssetParser* GetMenuAssetParser() const;
  TBVXMLPresetsParser* GetPresetsParser() const;
  TBVXMLFavouritesParser* GetFavouritesParser() const;
  TBVXMLInfosParser* GetInfosParser() const;
  TBVXMLDateTimeParser* GetDateTimeParser() const;
  TBVXMLTransactionParser* GetTransactionParser() const;
  TBVXMLLocalizationParser* GetLocalizationParser() const;

  xmlDocPtr document;
  TBVXMLAuthenticationParser* authentication;
  TBVXMLCacheParser* cache;
  TBVXMLObjectParser* content;

 private:
  // The content parser of one child of the root; none when the child is
  // not a content element (or a Menu with neither Node nor Asset first).
  TBVXMLObjectParser* MakeContentParser(xmlNodePtr child) const;
};
