/*
 * Derives the per-request credentials for the radio service and keeps the device token.
 * Md5UpperHex hashes its parts one after another, and PasswordDigest and ExpectedProof choose
 * those parts. The auth object holds the token and the salt counter that MakePassword steps. Load,
 * SetToken and CheckNewToken are the three ways the token changes, and only CheckNewToken writes
 * it to the token file.
 */
#include "audio/streams/TBrisvalAudioStreamAuth.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "framework/text/TMAIniFile.h"

namespace {

// MD5 over the parts one after the other, nothing between them, as 32
// upper-case hexadecimal digits. An allocation failure of the digest
// context ends the process, as every allocation failure does.
std::string Md5UpperHex(std::initializer_list<const std::string*> parts) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  bool ok = context != nullptr && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) == 1;
  for (const std::string* part : parts) {
    ok = ok && EVP_DigestUpdate(context.get(), part->data(), part->size()) == 1;
  }
  ok = ok && EVP_DigestFinal_ex(context.get(), digest, &digestLength) == 1;
  // Any failing EVP step ends the process rather than yielding a digest that was never computed.
  if (!ok) {
    std::abort();
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(digestLength * 2);
  // Each byte gives two digits, high nibble first: 0x3A gives "3A". MD5's 16 bytes give 32
  // characters.
  for (unsigned int i = 0; i < digestLength; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

bool IsHexKey(const std::string& key) {
  // Hexadecimal digits of either case pass.
  if (key.size() != 32) {
    return false;
  }
  for (char c : key) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool TBrisvalAudioServiceKeys::Load(const char* iniPath) {
  TMAIniFile ini(iniPath, true);
  passwordKey = ini.ReadString(kSection, kPasswordKeyName).GetString();
  proofKey = ini.ReadString(kSection, kProofKeyName).GetString();
  // The keys are stored before the check, so they stay set even when false is returned.
  return Valid();
}

bool TBrisvalAudioServiceKeys::Valid() const { return IsHexKey(passwordKey) && IsHexKey(proofKey); }

// Until Load runs, the token is the factory default, the proof key.
TBrisvalAudioStreamAuth::TBrisvalAudioStreamAuth(const TBrisvalAudioServiceKeys& serviceKeys,
                                                 std::string path)
    : keys(serviceKeys), tokenPath(std::move(path)), token(serviceKeys.proofKey) {}

void TBrisvalAudioStreamAuth::Load() {
  TMAIniFile ini(tokenPath.c_str(), true);
  const std::string stored = ini.ReadString(kTokenSection, kTokenKey).GetString();
  // A missing entry reads as empty, which is not storable, so the proof key is used.
  token = IsStorableToken(stored) ? stored : keys.proofKey;
  saltCounter = kNoUpdate;
}

void TBrisvalAudioStreamAuth::SetToken(const TMAString& newToken) {
  token = newToken.GetString();
  // A token set this way is not written to the token file.
  saltCounter = 0;
}

void TBrisvalAudioStreamAuth::MakePassword(const TMAString& mac, TMAString& password,
                                           TMAString& salt) {
  // The counter steps before use, so the first request after a token change sends salt 1. While no
  // update has happened, every request sends kNoUpdate.
  if (saltCounter != kNoUpdate) {
    ++saltCounter;
  }
  salt.SetUnsigned(saltCounter);
  password = PasswordDigest(mac.GetString(), keys.passwordKey, token, salt.GetString()).c_str();
}

bool TBrisvalAudioStreamAuth::CheckNewToken(const TMAString& mac, const TMAString& proof,
                                            const TMAString& newToken) {
  const std::string expected = ExpectedProof(mac.GetString(), keys.passwordKey, keys.proofKey);
  // Compared over the whole length (a proof holding a NUL is not the
  // text it starts with).
  const std::string offered(proof.GetString(), static_cast<size_t>(proof.GetLength()));
  const std::string candidate(newToken.GetString(), static_cast<size_t>(newToken.GetLength()));
  // The comparison is exact, so a proof in lower-case hexadecimal is refused.
  if (offered != expected || !IsStorableToken(candidate)) {
    return false;
  }
  {
    // Saved when the object goes, right here; the token is a credential,
    // so the file is readable by its owner only.
    TMAIniFile ini(tokenPath.c_str(), false);
    ini.SetSecret(true);
    ini.WriteString(kTokenSection, kTokenKey, candidate.c_str());
  }
  // The in-memory token changes only after the file write above has run.
  token = candidate;
  saltCounter = 0;
  return true;
}

std::string TBrisvalAudioStreamAuth::ExpectedProof(const std::string& mac,
                                                   const std::string& passwordKey,
                                                   const std::string& proofKey) {
  // Copied into a std::string so it can join the pointer list that Md5UpperHex takes.
  const std::string suffix = kProofSuffix;
  return Md5UpperHex({&mac, &passwordKey, &proofKey, &suffix});
}

std::string TBrisvalAudioStreamAuth::PasswordDigest(const std::string& mac,
                                                    const std::string& passwordKey,
                                                    const std::string& tokenText,
                                                    const std::string& salt) {
  return Md5UpperHex({&mac, &passwordKey, &tokenText, &salt});
}

bool TBrisvalAudioStreamAuth::IsStorableToken(const std::string& candidate) {
  if (candidate.empty() || candidate.size() > kMaxToken) {
    return false;
  }
  for (char c : candidate) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Only bytes 0x21 to 0x7E pass: no space, control character, DEL or byte above 0x7F.
    if (u <= 0x20 || u >= 0x7F) {
      return false;
    }
  }
  return true;
}
