#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "audio/streams/TBrisvalAudioStreamAuth.h"
#include "framework/text/TMAIniFile.h"
#include "tests/support/TestSandbox.h"

namespace {

constexpr const char* kMac = "00:11:22:33:44:55";

// A scratch folder with the absolute token file in it; BRISVAL_ROOT is
// cleared so that the absolute path names the file itself.
class StreamAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys.passwordKey = "0123456789abcdef0123456789abcdef";
    keys.proofKey = "fedcba9876543210fedcba9876543210";
  }

  std::string FileText() const { return box.Read("BrisvalAudio.ini"); }

  std::string Proof() const {
    return TBrisvalAudioStreamAuth::ExpectedProof(kMac, keys.passwordKey, keys.proofKey);
  }

  TestSandbox box{"brisval-auth", TestSandbox::RootVariable::kClear};
  const std::string dir = box.Root();
  const std::string tokenPath = box.Path("BrisvalAudio.ini");
  TBrisvalAudioServiceKeys keys;
};

TEST_F(StreamAuthTest, DigestsAreUpperCaseMd5OfTheirParts) {
  // MD5("abc") is well known.
  EXPECT_EQ(TBrisvalAudioStreamAuth::PasswordDigest("a", "b", "c", ""),
            "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(TBrisvalAudioStreamAuth::ExpectedProof("ab", "c", ""),
            TBrisvalAudioStreamAuth::PasswordDigest("a", "b", "c", "0"));
}

TEST_F(StreamAuthTest, WithoutUpdateEverySaltIsTheNoUpdateValue) {
  TBrisvalAudioStreamAuth auth(keys, tokenPath);
  auth.Load();  // no file: the factory default token
  for (int i = 0; i < 2; ++i) {
    TMAString password;
    TMAString salt;
    auth.MakePassword(kMac, password, salt);
    EXPECT_STREQ(salt.GetString(), "4294967295");
    EXPECT_EQ(std::string(password.GetString()),
              TBrisvalAudioStreamAuth::PasswordDigest(kMac, keys.passwordKey, keys.proofKey,
                                                      "4294967295"));
  }
}

TEST_F(StreamAuthTest, StoredTokenIsUsedAndLinkTokenCountsFromOneWithoutWriting) {
  {
    TMAIniFile ini(tokenPath.c_str(), false);
    ini.WriteString("Synchronization", "SonaretToken", "storedtoken");
  }
  const std::string before = FileText();
  TBrisvalAudioStreamAuth auth(keys, tokenPath);
  auth.Load();
  TMAString password;
  TMAString salt;
  auth.MakePassword(kMac, password, salt);
  EXPECT_EQ(
      std::string(password.GetString()),
      TBrisvalAudioStreamAuth::PasswordDigest(kMac, keys.passwordKey, "storedtoken", "4294967295"));

  auth.SetToken("linktoken");
  auth.MakePassword(kMac, password, salt);
  EXPECT_STREQ(salt.GetString(), "1");
  EXPECT_EQ(std::string(password.GetString()),
            TBrisvalAudioStreamAuth::PasswordDigest(kMac, keys.passwordKey, "linktoken", "1"));
  auth.MakePassword(kMac, password, salt);
  EXPECT_STREQ(salt.GetString(), "2");
  EXPECT_EQ(FileText(), before);
}

TEST_F(StreamAuthTest, ValidProofStoresTheTokenPrivatelyAndRestartsTheSalt) {
  TBrisvalAudioStreamAuth auth(keys, tokenPath);
  auth.Load();
  EXPECT_TRUE(auth.CheckNewToken(kMac, Proof().c_str(), "newtoken42"));
  struct stat st {};
  ASSERT_EQ(stat(tokenPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FileText(), "[Synchronization]\nSonaretToken=newtoken42\n");

  TMAString password;
  TMAString salt;
  auth.MakePassword(kMac, password, salt);
  EXPECT_STREQ(salt.GetString(), "1");
  EXPECT_EQ(std::string(password.GetString()),
            TBrisvalAudioStreamAuth::PasswordDigest(kMac, keys.passwordKey, "newtoken42", "1"));

  // A later start reads it back, with no update since that start.
  TBrisvalAudioStreamAuth restarted(keys, tokenPath);
  restarted.Load();
  restarted.MakePassword(kMac, password, salt);
  EXPECT_EQ(
      std::string(password.GetString()),
      TBrisvalAudioStreamAuth::PasswordDigest(kMac, keys.passwordKey, "newtoken42", "4294967295"));
}

TEST_F(StreamAuthTest, RefusedProofsAndTokensChangeNothing) {
  std::string lower = Proof();
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  struct Case {
    std::string proof;
    std::string token;
  };
  const Case cases[] = {
      {lower, "tok"},                       // proof in lower case
      {Proof(), ""},                        // no new token
      {"", "tok"},                          // no proof
      {Proof(), "tok\nSonaretToken=evil"},  // a line break would add an ini line
      {Proof(), "tok en"},                  // a blank
      {Proof(), std::string(64, 'a')},      // longer than a token field
  };
  TBrisvalAudioStreamAuth auth(keys, tokenPath);
  auth.Load();
  for (const Case& c : cases) {
    TMAString token;
    token.SetData(c.token.data(), static_cast<int>(c.token.size()));
    EXPECT_FALSE(auth.CheckNewToken(kMac, c.proof.c_str(), token)) << c.token;
  }
  EXPECT_EQ(access(tokenPath.c_str(), F_OK), -1);
  EXPECT_EQ(auth.SaltCounter(), TBrisvalAudioStreamAuth::kNoUpdate);
}

TEST_F(StreamAuthTest, EmptyStoredTokenGivesTheFactoryDefault) {
  {
    TMAIniFile ini(tokenPath.c_str(), false);
    ini.WriteString("Synchronization", "SonaretToken", "");
  }
  TBrisvalAudioStreamAuth auth(keys, tokenPath);
  auth.Load();
  TMAString password;
  TMAString salt;
  auth.MakePassword(kMac, password, salt);
  EXPECT_EQ(
      std::string(password.GetString()),
      TBrisvalAudioStreamAuth::PasswordDigest(kMac, keys.passwordKey, keys.proofKey, "4294967295"));
}

TEST_F(StreamAuthTest, KeysComeFromSettings) {
  const std::string conf = dir + "/conf.ini";
  {
    std::ofstream out(conf);
    out << "[Keys]\nPasswordKey=" << keys.passwordKey << "\nProofKey=" << keys.proofKey << "\n";
  }
  TBrisvalAudioServiceKeys loaded;
  EXPECT_TRUE(loaded.Load(conf.c_str()));
  EXPECT_EQ(loaded.passwordKey, keys.passwordKey);
  EXPECT_EQ(loaded.proofKey, keys.proofKey);
  {
    std::ofstream out(conf);
    out << "[Keys]\nPasswordKey=short\n";
  }
  EXPECT_FALSE(loaded.Load(conf.c_str()));
  unlink(conf.c_str());
}

}  // namespace
