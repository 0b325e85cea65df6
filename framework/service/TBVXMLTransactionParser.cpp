/*
 * Reads a Transaction element: three required ids, an optional reload pair, then children that
 * must each be a Screen, an AudioStream or a Buttons element. The parse succeeds only if some
 * Screen gave text lines or an image. The nested stream and button parsers are owned here and
 * deleted in the destructor; a repeated element replaces the earlier parser.
 */
#include "framework/service/TBVXMLTransactionParser.h"

#include "framework/service/TBVXMLAudioStreamParser.h"
#include "framework/service/TBVXMLButtonsParser.h"

TBVXMLTransactionParser::TBVXMLTransactionParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLObjectParser(kTransaction, document, element),
      transactionID(0),
      menuID(0),
      backMenuID(0),
      hasReload(false),
      reloadTime(0),
      hasImage(false),
      imageWidth(0),
      imageHeight(0),
      hasTextLines(false),
      hasAudioStream(false),
      audioStream(nullptr),
      hasButtons(false),
      buttons(nullptr) {}

TBVXMLTransactionParser::~TBVXMLTransactionParser() {
  delete audioStream;
  delete buttons;
  image.Clear();
}

bool TBVXMLTransactionParser::Parse() {
  if (!IsElement(element, "Transaction")) return false;
  if (!GetAttributeInt(element, "TransactionID", &transactionID) ||
      !GetAttributeInt(element, "MenuID", &menuID) ||
      !GetAttributeInt(element, "BackMenuID", &backMenuID))
    return false;
  // A ReloadTime makes ReloadExtraData required; without it the extra data is not read.
  if (GetAttributeInt(element, "ReloadTime", &reloadTime)) {
    hasReload = true;
    if (!GetAttribute(element, "ReloadExtraData", reloadExtraData)) return false;
  } else {
    hasReload = false;
  }
  if (!element->children) return false;
  for (xmlNodePtr child = element->children; child; child = child->next) {
    if (IsElement(child, "Screen")) {
      if (!ReadScreen(child)) return false;
    } else if (IsElement(child, "AudioStream")) {
      // The flag follows the parser in place, so it never vouches for
      // one that failed.
      hasAudioStream = false;
      delete audioStream;
      audioStream = new TBVXMLAudioStreamParser(document, child);
      if (!audioStream->Parse()) return false;
      hasAudioStream = true;
    } else if (IsElement(child, "Buttons")) {
      hasButtons = false;
      delete buttons;
      buttons = new TBVXMLButtonsParser(document, child);
      if (!buttons->Parse()) return false;
      hasButtons = true;
    } else {
      // Any other child, including a comment or text, fails the whole transaction.
      return false;
    }
  }
  // A transaction with only AudioStream or Buttons children fails here.
  return hasImage || hasTextLines;
}

bool TBVXMLTransactionParser::ReadScreen(xmlNodePtr screen) {
  // Each Screen overwrites title, so the last Screen's title is the one kept.
  if (!GetShownAttribute(screen, "Title", title)) return false;
  // Only the first child says what the screen shows; later ones are not read.
  xmlNodePtr first = screen->children;
  if (IsElement(first, "TextLines")) {
    for (xmlNodePtr line = first->children; line; line = line->next) {
      // One invalid line fails the screen, and lines that are not named keep their earlier text.
      if (!ReadTextLine(line, textLines)) return false;
    }
    hasTextLines = true;
    return true;
  }
  if (IsElement(first, "ImageData")) {
    TMAString text;
    // Width, Height and the text are all required; imageWidth is already written when a later one
    // is missing.
    if (!GetAttributeInt(first, "Width", &imageWidth) ||
        !GetAttributeInt(first, "Height", &imageHeight) || !GetText(first, text))
      return false;
    image.SetBase64(text);
    hasImage = true;
    return true;
  }
  return false;
}
