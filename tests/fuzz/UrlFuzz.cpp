// The one URL reader and the engine's reading of a play command's URL: no
// input may crash them, and whatever they accept reads back consistently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "audio/TBrisvalAudioStreamUrl.h"
#include "framework/net/TMAUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TMAUrl url;
  if (TMAUrl::Parse(text, url) == TMAUrl::Error::None) {
    // The host of an accepted URL never holds what ends an authority.
    if (url.host.find_first_of("/?#@ ") != std::string::npos) std::abort();
    if (url.form == TMAUrl::Form::HostPort && url.port == 0) std::abort();
  }
  TBrisvalAudioStreamUrl target;
  if (TBrisvalAudioStreamUrl::FromPlayUrl(text, target) == TBrisvalAudioStreamUrl::Verdict::Ok &&
      (target.port == 0 || target.path.empty() || target.path[0] != '/'))
    std::abort();
  return 0;
}
