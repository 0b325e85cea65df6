#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// TMAUrl: the one reading of a URL that every program uses, so that the
// part that checks a URL and the part that connects to it can never see two
// different hosts in one text.
//
// Three forms are read, told apart by the first ':' of the text:
// - Scheme:      "scheme://[userinfo@]host[:port][path]"  (the first ':' is
//                followed by "//"; the scheme is a letter, then letters,
//                digits, '+', '-' or '.', and is kept in lower case);
// - NetworkPath: "//[userinfo@]host[:port][path]"        (no scheme);
// - HostPort:    "host:port[path]"                       (the first ':' is
//                not followed by "//": it is the port colon).
// The authority ends at the first '/', '?' or '#'; a ':' after that belongs
// to the path and is never a port. The path runs from there up to a '#'
// (the fragment is never sent) and may be empty or begin with '?'.
//
// Refused (Parse returns an error and `out` is unchanged):
// - any control byte (below 0x20, or 0x7F) anywhere: it could end a request
//   line and start lines of the sender's choosing;
// - a host that is empty or holds anything but letters, digits, '-', '.',
//   '_' and '~' (a bracketed IPv6 literal excepted): blanks, '\', '%' and
//   bytes above 0x7F are read differently by different resolvers and
//   browsers;
// - a '\' anywhere in the authority (some readers take it for '/');
// - more than one '@' in the authority (which one ends the user info is a
//   guess, and guesses differ);
// - a port that is not 1 to 5 digits of a value from 1 to 65535 (an empty
//   one included).
// User info is not refused here, only reported (`hasUserInfo`): callers
// that take URLs from the network refuse it.
//
// Threading: a plain value; Parse is a pure function.
class TMAUrl {
 public:
  enum class Form : uint8_t { None, Scheme, NetworkPath, HostPort };
  enum class Error : uint8_t { None, NotUrl, BadScheme, ControlByte, BadHost, BadPort };

  Form form = Form::None;
  std::string scheme;  // lower case; empty without one
  bool hasUserInfo = false;
  std::string userInfo;  // as written, without the '@'
  std::string host;      // as written; an IPv6 literal without its brackets
  bool ipv6Literal = false;
  uint16_t port = 0;  // 0 when the URL names none
  std::string path;   // as written, fragment removed; may be empty

  // The form of a text by its first ':' and leading "//" alone (None: no
  // ':' and no leading "//": a relative reference or plain text).
  static Form FormOf(std::string_view text);
  [[nodiscard]] static Error Parse(std::string_view text, TMAUrl& out);

  // The port, or def when the URL names none.
  uint16_t PortOr(uint16_t def) const { return port != 0 ? port : def; }
  // The host as it goes into a Host header or a CONNECTED_URL text
  // (brackets put back around an IPv6 literal).
  std::string HostText() const;
};
