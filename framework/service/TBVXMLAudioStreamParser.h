#pragma once

#include <cstdint>

#include "framework/service/TBVXMLBase64Data.h"
#include "framework/service/TBVXMLObjectParser.h"

class TBVXMLStreamURLsParser;

// TBVXMLAudioStreamParser (type 11): the stream description of an asset or
// a transaction: its stream URLs and audio format. The children may come in
// any order; a later one overwrites an earlier one. Owns streamURLs.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLAudioStreamParser : public TBVXMLObjectParser {
 public:
  TBVXMLAudioStreamParser(xmlDocPtr document, xmlNodePtr element);
  ~TBVXMLAudioStreamParser() override;

  // True when a StreamURLs child parsed; any unknown child, or a value
  // element without text, fails.
  bool Parse() override;

  TBVXMLStreamURLsParser* streamURLs;
  int streamType;
  int access;
  TMAString format;
  TMAString codec;
  int bitRate;
  uint8_t channels;
  int sampleRate;
  int duration;
  int fileSize;
  // Bit 7 sign and bits 6-3 steps of the volume offset, bits 2-0 the
  // equaliser preset.
  uint8_t volumeAdjustment;
  TBVXMLBase64Data rendering;
};
