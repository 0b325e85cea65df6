#pragma once

#include <cstdint>

#include "framework/service/TBVXMLListParser.h"

// TBVXMLPresetsParser (type 5): the stations stored under the preset keys,
// one Preset element each, read one at a time by a cursor.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLPresetsParser : public TBVXMLListParser {
 public:
  static constexpr int kFirstButton = 1;
  static constexpr int kLastButton = 8;

  // Parse: the element must be Presets; an empty list is valid.
  TBVXMLPresetsParser(xmlDocPtr document, xmlNodePtr element);

  // A preset reads only when its Button names a preset key, 1 to 8, so
  // every button handed out can index the keys' tables.
  bool FirstPreset(uint8_t* button, int* menuID, TMAString& title, int* iconID);
  bool NextPreset(uint8_t* button, int* menuID, TMAString& title, int* iconID);
  bool PreviousPreset(uint8_t* button, int* menuID, TMAString& title, int* iconID);
  bool LastPreset(uint8_t* button, int* menuID, TMAString& title, int* iconID);

 private:
  bool ReadPreset(uint8_t* button, int* menuID, TMAString& title, int* iconID);
};
