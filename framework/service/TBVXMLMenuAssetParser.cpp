/*
 * Parses a playable Menu in three steps: the Menu's own attributes, then its Asset child with play
 * mode and authentication profile, then the Asset's stream children. Each stream child is handed
 * to a sub-parser that this object creates and deletes in its destructor.
 */
#include "framework/service/TBVXMLMenuAssetParser.h"

#include "framework/service/TBVXMLAudioStreamParser.h"
#include "framework/service/TBVXMLBookmarkActionsParser.h"
#include "framework/service/TBVXMLDataStreamParser.h"

TBVXMLMenuAssetParser::TBVXMLMenuAssetParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLObjectParser(kMenuAsset, document, element),
      menuID(0),
      iconID(0),
      backMenuID(0),
      isCachable(true),
      assetType(0),
      playMode(0),
      reloadMenuID(0),
      authProfile(0),
      audioStream(nullptr),
      hasDataStream(false),
      dataStream(nullptr),
      hasBookmarkActions(false),
      bookmarkActions(nullptr) {}

TBVXMLMenuAssetParser::~TBVXMLMenuAssetParser() {
  delete audioStream;
  delete dataStream;
  delete bookmarkActions;
}

bool TBVXMLMenuAssetParser::Parse() {
  if (!IsElement(element, "Menu")) return false;
  if (!GetAttributeInt(element, "MenuID", &menuID) || !GetShownAttribute(element, "Title", title) ||
      !GetAttributeInt(element, "IconID", &iconID) ||
      !GetAttributeInt(element, "BackMenuID", &backMenuID) ||
      !GetAttributeBool(element, "IsCachable", &isCachable))
    return false;
  xmlNodePtr asset = element->children;
  // Asset must be the Menu's first child node; the Menu's later children are not looked at.
  if (!IsElement(asset, "Asset")) return false;
  if (!GetAttributeInt(asset, "Type", &assetType) || !GetAttributeInt(asset, "PlayMode", &playMode))
    return false;
  // ReloadMenuID is required only in reload mode (2). Other modes store 0, so a reused parser does
  // not keep an earlier value.
  if (playMode == kPlayModeReload) {
    if (!GetAttributeInt(asset, "ReloadMenuID", &reloadMenuID)) return false;
  } else {
    reloadMenuID = 0;
  }
  if (!GetAttributeInt(asset, "AuthProfile", &authProfile)) return false;
  if (!asset->children) return false;
  for (xmlNodePtr child = asset->children; child; child = child->next) {
    if (IsElement(child, "AudioStream")) {
      // A repeated AudioStream replaces the earlier sub-parser, and the same holds for the other
      // two kinds, so the last of each kind is the one kept.
      delete audioStream;
      audioStream = new TBVXMLAudioStreamParser(document, child);
      if (!audioStream->Parse()) return false;
    } else if (IsElement(child, "DataStream")) {
      // The flag follows the parser in place, so it never vouches for
      // one that failed.
      hasDataStream = false;
      delete dataStream;
      dataStream = new TBVXMLDataStreamParser(document, child);
      if (!dataStream->Parse()) return false;
      hasDataStream = true;
    } else if (IsElement(child, "BookmarkActions")) {
      hasBookmarkActions = false;
      delete bookmarkActions;
      bookmarkActions = new TBVXMLBookmarkActionsParser(document, child);
      if (!bookmarkActions->Parse()) return false;
      hasBookmarkActions = true;
    } else {
      return false;
    }
  }
  // The data stream and bookmark actions are optional; the audio stream is not.
  return audioStream != nullptr;
}
