#pragma once
// The device side of the radio-service request protocol: request kinds and the
// documents each accepts, value encoding, the request path, the device headers
// in their order, the password digest and the service's proof, and the checks
// applied to values that come from the service (tokens, new endpoints, the
// date and time). Pure functions: no I/O, no state.
//
// Threading: safe from any thread.

#include <cstdint>
#include <ctime>
#include <string>

namespace ServiceProtocol {

// The protocol version the device speaks (its own header and the error
// document's root attribute).
constexpr const char* kProtocolVersion = "1.5.0";
// The one-character text mixed into the service's proof.
constexpr const char* kProofSuffix = "0";

// The kind of a service request; the number is kept in each session.
enum class ServiceRequestKind : int {
  None = 0,
  Menu = 1,
  Presets = 2,
  Favourites = 3,
  SetPreset = 4,
  AddFavourite = 5,
  BuyFavourite = 6,
  Transaction = 7,
  DelFavourite = 8,
  DelAllFavourites = 9,
  Cache = 10,
  DateTime = 11,
  Infos = 12,
  Localization = 13,  // also SetLocalization: same accepted documents
};

// Content type ids of the service document reader.
constexpr int kContentNone = 0;
constexpr int kContentAuthentication = 1;
constexpr int kContentMenuNode = 3;
constexpr int kContentMenuAsset = 4;
constexpr int kContentPresets = 5;
constexpr int kContentFavourites = 6;
constexpr int kContentInfos = 7;
constexpr int kContentDateTime = 8;
constexpr int kContentTransaction = 9;
constexpr int kContentLocalization = 15;

// True when an answer of that content type fits a request of that kind (an
// answer carrying an account error is accepted before this is asked).
bool AcceptsContent(ServiceRequestKind kind, int contentType);

// Digits, letters and "_-." go out unchanged; every other byte as %XX (upper
// case hexadecimal).
std::string UrlEncode(const std::string& text);

// "%c%02d:%02d": sign ("+" from zero up), hours, minutes of an offset from
// UTC in seconds.
std::string TimeHeaderValue(long offsetSeconds);
// The local time's offset from UTC at t, as the C library's local-time
// conversion gives it.
long LocalUtcOffset(time_t t);

// "/" + alias + "/" (only when the alias is not empty) + script + "?WRequest="
// + query.
std::string BuildRequestPath(const std::string& alias, const std::string& script,
                             const std::string& query);

// The nine device headers, in their order on the wire.
struct DeviceHeaders {
  std::string product;
  std::string version;
  std::string location;
  std::string time;
  std::string mac;
  std::string menuIDs;
  std::string assets;
  std::string password;
  std::string salt;
};
// The header lines, each ending in CR LF, without the final empty line.
// Control characters in a value are dropped so that no value can end its
// line early or add lines of its own.
std::string BuildHeaderLines(const DeviceHeaders& h);

// MD5 of data as 32 upper-case hexadecimal characters.
std::string Md5UpperHex(const std::string& data);
// The salt text of a counter: its unsigned decimal ("4294967295" for -1).
std::string SaltText(int32_t counter);
// MD5 over MAC, password key, token and salt text.
std::string PasswordDigest(const std::string& mac, const std::string& passwordKey,
                           const std::string& token, const std::string& salt);
// MD5 over MAC, password key, proof key and the proof suffix.
std::string ExpectedProof(const std::string& mac, const std::string& passwordKey,
                          const std::string& proofKey);

// A token the device may store and send: 1 to 63 printable, non-blank ASCII
// characters (it travels in a 64-byte field and lives in an ini line).
bool IsValidToken(const std::string& token);
// A host name or dotted address: letters, digits, '.', '-', 1 to 255 bytes.
bool IsValidHost(const std::string& host);
// A path alias: printable ASCII without blanks, '?' or '#' (it becomes part
// of the request line's path), at most 255 bytes; empty allowed.
bool IsValidAlias(const std::string& alias);
// A clock value from the network that is worth applying: from 2020 on, and
// before the end of what a 32-bit time_t holds on such a platform.
bool IsPlausibleServiceTime(time_t t);

}  // namespace ServiceProtocol
