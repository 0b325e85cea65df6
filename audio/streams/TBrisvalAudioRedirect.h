#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// TBrisvalAudioRedirect: where an HTTP Location answer points, read as a
// URL against the request that got it.
//
// - "scheme://host[:port][/path]", read by the framework's URL reader
//   (TMAUrl): port 80, or 1755 when the scheme ends in "mms" (such a stream
//   is still asked for over HTTP); only the text up to the first '/', '?'
//   or '#' is the host and port, so a ':' inside the path is never taken
//   for a port; a missing path is "/"; user info is refused.
// - "//host[:port][/path]": as above with port 80.
// - "/path": the same host and port as the request.
// - "path": resolved against the directory of the request's path.
// A fragment is not sent. The target is refused when the URL reader
// refuses it (no or a malformed host, a port that is not a number from 1 to
// 65535, control bytes that would break the request line); blanks in the
// path are escaped.
//
// Threading: a plain value.
struct TBrisvalAudioRedirect {
  std::string host;
  uint16_t port = 80;
  std::string path = "/";

  [[nodiscard]] static bool Parse(std::string_view location, std::string_view baseHost,
                                  uint16_t basePort, std::string_view basePath,
                                  TBrisvalAudioRedirect& out);
};
