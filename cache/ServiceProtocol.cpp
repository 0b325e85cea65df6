/*
 * Stateless helpers for building and checking radio-service requests. They cover which content
 * kinds a request kind accepts, URL encoding, the time-offset header, the request path, and header
 * lines stripped of control characters. They also build the MD5 digests for the password and the
 * expected proof, and check tokens, hosts, aliases and clock values.
 */
#include "cache/ServiceProtocol.h"

#include <openssl/evp.h>

#include <cstdio>

namespace ServiceProtocol {

// The None kind and any value outside the switch accept no content kind.
bool AcceptsContent(ServiceRequestKind kind, int t) {
  switch (kind) {
    case ServiceRequestKind::Menu:
      return t == kContentMenuNode || t == kContentMenuAsset || t == kContentTransaction;
    case ServiceRequestKind::Presets:
    case ServiceRequestKind::SetPreset: return t == kContentPresets;
    case ServiceRequestKind::Favourites:
    case ServiceRequestKind::DelFavourite:
    case ServiceRequestKind::DelAllFavourites: return t == kContentFavourites;
    case ServiceRequestKind::AddFavourite:
    case ServiceRequestKind::BuyFavourite:
      return t == kContentFavourites || t == kContentTransaction;
    case ServiceRequestKind::Transaction:
      return t == kContentMenuNode || t == kContentMenuAsset || t == kContentFavourites ||
             t == kContentTransaction;
    case ServiceRequestKind::Cache:
      // The cache-control answer carries no content element at all.
      return t == kContentNone;
    case ServiceRequestKind::DateTime: return t == kContentDateTime;
    case ServiceRequestKind::Infos: return t == kContentInfos;
    case ServiceRequestKind::Localization: return t == kContentLocalization;
    case ServiceRequestKind::None: break;
  }
  return false;
}

// Only letters, digits, '_', '-' and '.' stay as they are; every other byte becomes an uppercase
// escape, e.g. "a b/" gives "a%20b%2F" (a space is never '+').
std::string UrlEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                 c == '_' || c == '-' || c == '.';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// Seconds are dropped, e.g. -19800 gives "-05:30" and 3600 gives "+01:00".
std::string TimeHeaderValue(long offsetSeconds) {
  long a = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offsetSeconds < 0 ? '-' : '+', a / 3600,
                (a / 60) % 60);
  return buf;
}

long LocalUtcOffset(time_t t) {
  struct tm local {};
  // tm_gmtoff is the local offset east of UTC in seconds; a failed conversion counts as UTC.
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// For example alias "radio", script "s.php" and query "x" give "/radio/s.php?WRequest=x"; an empty
// alias gives "/s.php?WRequest=x". The caller must encode the query.
std::string BuildRequestPath(const std::string& alias, const std::string& script,
                             const std::string& query) {
  std::string path = "/";
  if (!alias.empty()) path += alias + "/";
  path += script;
  path += "?WRequest=";
  path += query;
  return path;
}

namespace {

// Control characters and DEL are dropped, so a value can neither end its line early nor add a
// header.
void AddHeader(std::string& out, const char* name, const std::string& value) {
  out += name;
  for (unsigned char c : value)
    if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
  out += "\r\n";
}

}  // namespace

// Every line is written in this fixed order, even when its value is empty.
std::string BuildHeaderLines(const DeviceHeaders& h) {
  std::string out;
  AddHeader(out, "User-Agent: ", h.product + "/" + h.version);
  AddHeader(out, "Brisval-Version: ", kProtocolVersion);
  AddHeader(out, "Location: ", h.location);
  AddHeader(out, "Time: ", h.time);
  AddHeader(out, "Mac-Address: ", h.mac);
  AddHeader(out, "Sonaret-MenuIDs: ", h.menuIDs);
  AddHeader(out, "Sonaret-Assets: ", h.assets);
  AddHeader(out, "Sonaret-Password: ", h.password);
  AddHeader(out, "Sonaret-Salt: ", h.salt);
  return out;
}

std::string Md5UpperHex(const std::string& data) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // A failed digest yields an empty string; otherwise MD5 gives 32 uppercase hex characters.
  if (EVP_Digest(data.data(), data.size(), md, &n, EVP_md5(), nullptr) != 1) return std::string();
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0x0F];
  }
  return out;
}

std::string SaltText(int32_t counter) {
  char buf[16];
  // The counter's bits are read as unsigned, so -1 gives "4294967295".
  std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(static_cast<uint32_t>(counter)));
  return buf;
}

// The parts are joined in this order with no separator before hashing.
std::string PasswordDigest(const std::string& mac, const std::string& passwordKey,
                           const std::string& token, const std::string& salt) {
  return Md5UpperHex(mac + passwordKey + token + salt);
}

std::string ExpectedProof(const std::string& mac, const std::string& passwordKey,
                          const std::string& proofKey) {
  return Md5UpperHex(mac + passwordKey + proofKey + kProofSuffix);
}

bool IsValidToken(const std::string& token) {
  // Accepts 1 to 63 printable characters, with no space.
  if (token.empty() || token.size() > 63) return false;
  for (unsigned char c : token)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

// Only the characters are checked, not the form of the labels, so ".." is accepted.
bool IsValidHost(const std::string& host) {
  if (host.empty() || host.size() > 255) return false;
  for (unsigned char c : host) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// An empty alias is valid: BuildRequestPath then leaves it out. '?' and '#' are refused because
// either would end the path part of the URL.
bool IsValidAlias(const std::string& alias) {
  if (alias.size() > 255) return false;
  for (unsigned char c : alias)
    if (c <= 0x20 || c >= 0x7F || c == '?' || c == '#') return false;
  return true;
}

bool IsPlausibleServiceTime(time_t t) {
  constexpr int64_t kFirst = 1577836800;  // 2020-01-01 00:00:00 UTC
  // Where time_t has 32 bits the clock cannot hold 2038-01-19 or later.
  constexpr int64_t kLast = sizeof(time_t) > 4 ? int64_t{4102444800}  // 2100-01-01
                                               : int64_t{2147483647};
  int64_t v = static_cast<int64_t>(t);
  // The range is half-open: kLast itself is rejected.
  return v >= kFirst && v < kLast;
}

}  // namespace ServiceProtocol
