/*
 * Walks the children of one AudioStream element and dispatches on each child's name. Six integer
 * fields go through a table of names and member pointers, Channels and VolumeAdjustment are cut to
 * a byte, Format and Codec are read as text, Rendering is decoded from base64, and StreamURLs goes
 * to a nested parser owned here. A child that fails stops the walk, and fields set before it stay
 * set.
 */
#include "framework/service/TBVXMLAudioStreamParser.h"

#include "framework/service/TBVXMLStreamURLsParser.h"

TBVXMLAudioStreamParser::TBVXMLAudioStreamParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLObjectParser(kAudioStream, document, element),
      streamURLs(nullptr),
      streamType(0),
      access(0),
      bitRate(0),
      channels(0),
      sampleRate(0),
      duration(0),
      fileSize(0),
      volumeAdjustment(0) {}

TBVXMLAudioStreamParser::~TBVXMLAudioStreamParser() {
  delete streamURLs;
  rendering.Clear();
}

bool TBVXMLAudioStreamParser::Parse() {
  // An element with no children fails at once.
  if (!IsElement(element, "AudioStream") || !element->children) return false;
  struct IntField {
    const char* name;
    int* member;
  };
  // Each entry ties a child name to the member it fills.
  const IntField intFields[] = {
      {"StreamType", &streamType}, {"Access", &access},     {"BitRate", &bitRate},
      {"SampleRate", &sampleRate}, {"Duration", &duration}, {"FileSize", &fileSize},
  };
  for (xmlNodePtr child = element->children; child; child = child->next) {
    if (IsElement(child, "StreamURLs")) {
      // A second StreamURLs frees the first and replaces it.
      delete streamURLs;
      streamURLs = new TBVXMLStreamURLsParser(document, child);
      // On failure the nested parser stays in streamURLs and is freed by the destructor.
      if (!streamURLs->Parse()) return false;
      continue;
    }
    bool known = false;
    for (const IntField& field : intFields) {
      if (IsElement(child, field.name)) {
        if (!GetTextInt(child, field.member)) return false;
        known = true;
        break;
      }
    }
    if (known) continue;
    int value = 0;
    if (IsElement(child, "Channels")) {
      if (!GetTextInt(child, &value)) return false;
      // The cast keeps the low 8 bits: 300 gives 44.
      channels = static_cast<uint8_t>(value);
    } else if (IsElement(child, "VolumeAdjustment")) {
      if (!GetTextInt(child, &value)) return false;
      volumeAdjustment = static_cast<uint8_t>(value);
    } else if (IsElement(child, "Format")) {
      if (!GetText(child, format)) return false;
    } else if (IsElement(child, "Codec")) {
      if (!GetText(child, codec)) return false;
    } else if (IsElement(child, "Rendering")) {
      TMAString text;
      // A Rendering without text clears the payload instead of failing.
      if (GetText(child, text))
        rendering.SetBase64(text);
      else
        rendering.Clear();
    } else {
      return false;
    }
  }
  // Every child can parse and the result is still false when no StreamURLs came.
  return streamURLs != nullptr;
}
