#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// TBrisvalAudioStreamUrl: where a URL sends the engine: the stream client's
// access kind, the host, port and path it connects to. The text is read by
// the one URL reader of the framework (TMAUrl), the same reading that the
// renderer's check of a control point's URI makes, so that the check and
// the connection always see the same host and port.
//
// A play command's URL (FromPlayUrl):
// - its kind by its first letters, without regard to case: "http" (also
//   "https", which is fetched as HTTP) an HTTP file, "mms" (also "mmsh") an
//   MMS stream on port 1755, "rtsp" an RTSP stream on port 554; another
//   scheme before "://" is not supported;
// - "host:port/path" without a scheme is read with the port it names;
// - no ':' at all, a malformed host or port, user info (credentials are
//   never sent, and a URL carrying them reads differently to different
//   parsers) or no path beginning with '/' cannot be split;
// - a picture (the text ends in jpg, jpeg, tif, tiff, png, gif or bmp) is
//   not supported.
// A service document's URL text (FromServiceUrl) must name its port and a
// path beginning with '/'.
//
// Threading: a plain value; the readers are pure functions.
struct TBrisvalAudioStreamUrl {
  // The access hint of a stream: which client fetches it. Documents carry
  // it as a number; values other than 3 and 5 leave the choice to the port.
  enum class Access : uint8_t { Unknown = 0, Http = 1, Mms = 3, Rtsp = 5 };
  enum class Verdict : uint8_t { Ok, Unsupported, CannotSplit };

  static constexpr uint16_t kHttpPort = 80;
  static constexpr uint16_t kMmsPort = 1755;
  static constexpr uint16_t kRtspPort = 554;

  Access access = Access::Http;
  // True for an HTTP file (the kind "http"): it has a position clock and
  // can pause and seek; the other kinds play live.
  bool httpFile = true;
  std::string host;
  uint16_t port = kHttpPort;
  std::string path;

  // The access of a document's number (3 MMS, 5 RTSP, anything else
  // Unknown: the port decides).
  static Access AccessOf(uint8_t number);

  // The kind of a play command's URL by its first letters, read before
  // anything else (a URL that does not split still has one).
  static void KindOf(std::string_view url, Access& access, bool& httpFile);
  [[nodiscard]] static Verdict FromPlayUrl(std::string_view url, TBrisvalAudioStreamUrl& out);
  [[nodiscard]] static bool FromServiceUrl(std::string_view text, TBrisvalAudioStreamUrl& out);
};
