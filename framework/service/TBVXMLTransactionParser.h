#pragma once

#include "framework/service/TBVXMLBase64Data.h"
#include "framework/service/TBVXMLObjectParser.h"

class TBVXMLAudioStreamParser;
class TBVXMLButtonsParser;

// TBVXMLTransactionParser (type 9): a screen that the service drives: a
// title with four text lines or a picture, optionally a stream to play, keys
// that lead on and an automatic reload. Owns its stream and key parsers.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLTransactionParser : public TBVXMLObjectParser {
 public:
  TBVXMLTransactionParser(xmlDocPtr document, xmlNodePtr element);
  ~TBVXMLTransactionParser() override;

  // True when a Screen gave text lines or a picture; any other child than
  // Screen, AudioStream and Buttons fails.
  bool Parse() override;

  int transactionID;
  int menuID;
  int backMenuID;
  bool hasReload;
  int reloadTime;  // ms
  TMAString reloadExtraData;
  TMAString title;
  bool hasImage;
  int imageWidth;
  int imageHeight;
  TBVXMLBase64Data image;
  bool hasTextLines;
  TMAString textLines[kTextLineCount];
  bool hasAudioStream;
  TBVXMLAudioStreamParser* audioStream;
  bool hasButtons;
  TBVXMLButtonsParser* buttons;

 private:
  bool ReadScreen(xmlNodePtr screen);
};
