#pragma once
// The tags of an audio item (artist, album, date) as the server sent them
// (UTF-8): upnp:artist, or dc:creator when there is none; upnp:album;
// dc:date. Direct children of the element only.
//
// Threading: immutable after construction.

#include <optional>
#include <string>

#include "upnp/DIDLObject.h"

class DIDLMusicTrack : public DIDLObject {
 public:
  explicit DIDLMusicTrack(IXML_Node* element);

  std::optional<std::string> FArtist;
  std::optional<std::string> FAlbum;
  std::optional<std::string> FDate;
};
