#pragma once

#include "framework/service/TBVXMLObjectParser.h"

class TBVXMLAudioStreamParser;
class TBVXMLBookmarkActionsParser;
class TBVXMLDataStreamParser;

// TBVXMLMenuAssetParser (type 4): a playable item: a Menu element whose
// first child is Asset, with its stream description, an optional data
// stream and optional bookmark actions. Owns its three sub-parsers.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLMenuAssetParser : public TBVXMLObjectParser {
 public:
  static constexpr int kPlayModeReload = 2;

  TBVXMLMenuAssetParser(xmlDocPtr document, xmlNodePtr element);
  ~TBVXMLMenuAssetParser() override;

  // True when the Menu and Asset attributes are there and an AudioStream
  // parsed; any other child of Asset fails.
  bool Parse() override;

  int menuID;
  TMAString title;
  int iconID;
  int backMenuID;
  bool isCachable;
  int assetType;
  int playMode;
  // Only read when playMode is 2 (reload), else 0.
  int reloadMenuID;
  // 1: the streams are fetched with the radio service's authentication.
  int authProfile;
  TBVXMLAudioStreamParser* audioStream;
  bool hasDataStream;
  TBVXMLDataStreamParser* dataStream;
  bool hasBookmarkActions;
  TBVXMLBookmarkActionsParser* bookmarkActions;
};
