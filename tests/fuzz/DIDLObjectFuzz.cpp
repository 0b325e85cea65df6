// libFuzzer target: a media server's DIDL-Lite Result, parsed as Browse and
// Search parse it, with the first byte choosing the announced count. The
// seed deep-unclosed is the answer of thousands of unclosed tags that once
// kept the parser busy for minutes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "upnp/DIDLMusicTrack.h"
#include "upnp/DIDLObject.h"

// The XML library leaks the text node it was building when a document ends
// in a parse error (its own fault, not this parser's): not reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:ixmlDocument_createTextNodeEx\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int count = data[0] % 8;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (int mode = 0; mode < 3; ++mode) {
    std::vector<std::unique_ptr<DIDLObject>> objects;
    DIDLObject::ParseResult(text, count, mode != 1, mode == 2, objects);
    for (const auto& object : objects) {
      (void)object->getURL();
      (void)object->PlayableURL();
      (void)object->isShownInRoot();
      DIDLMusicTrack track(object->FElement);
      (void)track.FArtist;
    }
  }
  return 0;
}
