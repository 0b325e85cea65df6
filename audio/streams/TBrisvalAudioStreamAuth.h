#pragma once

#include <cstdint>
#include <string>

#include "framework/text/TMAString.h"

// TBrisvalAudioServiceKeys: the two keys the device shares with the radio
// service. They are settings, read from the read-only configuration, never
// constants of the program; the menu cache uses the same values.
//
// Threading: a plain value.
struct TBrisvalAudioServiceKeys {
  // Mixed into every password digest and into the expected proof.
  std::string passwordKey;
  // Mixed into the expected proof; also the factory default token.
  std::string proofKey;

  // The same section and names as the menu cache's factory settings.
  static constexpr const char* kSection = "Keys";
  static constexpr const char* kPasswordKeyName = "PasswordKey";
  static constexpr const char* kProofKeyName = "ProofKey";

  static constexpr const char* kKeysFile = "../data/conf/BrisvalAudio.ini";

  // Reads [Keys] PasswordKey and ProofKey of an ini file. False when
  // either is missing or not 32 hexadecimal characters; the keys read
  // are kept all the same.
  [[nodiscard]] bool Load(const char* iniPath = kKeysFile);
  bool Valid() const;
};

// TBrisvalAudioStreamAuth: the radio service's stream authentication on the
// audio engine's side: the device's token and its storage, the salt
// counter, the password digest of each request and the check of the proof
// the service sends with a new token. MD5 is OpenSSL's (EVP interface).
//
// The token, the keys and the digests are secrets: nothing here logs or
// prints them, and the token file is written with mode 0600.
//
// Threading: the audio engine's thread only.
class TBrisvalAudioStreamAuth {
 public:
  // The salt counter's value while no token update has happened since start.
  static constexpr uint32_t kNoUpdate = 0xFFFFFFFFu;
  // The one-character text that ends the proof digest (the same as the
  // menu cache's).
  static constexpr const char* kProofSuffix = "0";
  static constexpr const char* kTokenSection = "Synchronization";
  static constexpr const char* kTokenKey = "SonaretToken";
  static constexpr const char* kTokenFile = "../data/sav/BrisvalAudio.ini";
  // A token travels in a 64-byte field and is stored on one ini line.
  static constexpr size_t kMaxToken = 63;

  TBrisvalAudioStreamAuth(const TBrisvalAudioServiceKeys& keys, std::string tokenPath = kTokenFile);

  // At start: the stored token, or the factory default token when none is
  // stored (or what is stored could not have been written by this
  // program); no update since start.
  void Load();

  // The audio link's token command: in memory only, salt counter 0.
  void SetToken(const TMAString& token);

  // One request's credentials: steps the salt counter (unless no update
  // happened yet), then password := MD5(mac, password key, token, salt) as
  // 32 upper-case hexadecimal digits.
  void MakePassword(const TMAString& mac, TMAString& password, TMAString& salt);

  // When proof equals MD5(mac, password key, proof key, "0") in upper-case
  // hexadecimal exactly and newToken is a token this device can store
  // (1 to 63 printable characters, no blank), the token is saved, becomes
  // current and the salt counter goes to 0; true. Otherwise nothing
  // changes; false.
  bool CheckNewToken(const TMAString& mac, const TMAString& proof, const TMAString& newToken);

  uint32_t SaltCounter() const { return saltCounter; }

  static std::string ExpectedProof(const std::string& mac, const std::string& passwordKey,
                                   const std::string& proofKey);
  static std::string PasswordDigest(const std::string& mac, const std::string& passwordKey,
                                    const std::string& token, const std::string& salt);
  static bool IsStorableToken(const std::string& token);

 private:
  TBrisvalAudioServiceKeys keys;
  std::string tokenPath;
  std::string token;
  uint32_t saltCounter = kNoUpdate;
};
