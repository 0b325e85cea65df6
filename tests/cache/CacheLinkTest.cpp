/*
 * Tests the cache link's frame encoding and decoding: exact bytes of small frames, payloads
 * round-tripped through encode then decode, text fields cut to their width and ended in NUL, short
 * frames refused, answers bounded by the two-byte length, and the fixed error document. Every
 * decode goes through View, so the frame head must parse before the payload decoder is judged.
 */
#include "framework/links/CacheLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace CacheLink;

namespace {

// Parses bytes as a control frame and fails the test if the head does not parse, so a later false
// from a decoder comes from the payload check alone.
ControlFrameView View(const std::vector<uint8_t>& bytes) {
  ControlFrameView v;
  EXPECT_TRUE(ViewFrame(bytes, v));
  return v;
}

}  // namespace

// The frame head is six bytes, with bytes 4 and 5 holding the payload length low byte first. Here
// that length is 5: one byte of key (3), then menu 258 = 0x00000102 sent as 02 01 00 00.
TEST(CacheLink, ExactBytesOfSmallFrames) {
  // Key 3, menu 258: the controller's set-preset frame, byte for byte.
  EXPECT_EQ(
      EncodeSetPreset(5, PresetPayload{3, 258}),
      (std::vector<uint8_t>{0x00, 0x05, 0x05, 0x04, 0x05, 0x00, 0x03, 0x02, 0x01, 0x00, 0x00}));
  EXPECT_EQ(EncodeNetworkState(true), (std::vector<uint8_t>{0x00, 0x00, 0x0b, 0x04, 0x00, 0x00}));
  EXPECT_EQ(EncodeCancel(9), (std::vector<uint8_t>{0x00, 0x09, 0x09, 0x04, 0x00, 0x00}));
  // 0x01020304 arrives as 04 03 02 01, so four-byte values go low byte first, after a length of 4.
  EXPECT_EQ(EncodeMenuRequest(1, 0x01020304),
            (std::vector<uint8_t>{0x00, 0x01, 0x01, 0x04, 0x04, 0x00, 0x04, 0x03, 0x02, 0x01}));
}

TEST(CacheLink, TextFieldsAreCutAndAlwaysEndInNul) {
  FavouritePayload fav;
  fav.menuID = 77;
  fav.metaData = std::string(300, 'm');
  fav.listenStartTime = 1234;
  fav.extraData = "x";
  std::vector<uint8_t> frame = EncodeAddFavourite(4, fav);
  ASSERT_EQ(frame.size(), 6u + kFavouritePayloadSize);
  // The payload starts at 6. menuID takes 4 bytes, then the 256-byte metaData field;
  // listenStartTime's 4 bytes put extraData at 264. The last byte of each field is NUL, so 300
  // characters come back as 255.
  EXPECT_EQ(frame[6 + 4 + 255], 0);
  EXPECT_EQ(frame[6 + 264 + 255], 0);
  FavouritePayload back;
  ASSERT_TRUE(DecodeAddFavourite(View(frame), back));
  EXPECT_EQ(back.menuID, 77u);
  EXPECT_EQ(back.metaData, std::string(255, 'm'));
  EXPECT_EQ(back.listenStartTime, 1234u);
  EXPECT_EQ(back.extraData, "x");

  std::string token;
  // 70 characters come back as 63: the token keeps room for its NUL.
  ASSERT_TRUE(DecodeToken(View(EncodeToken(std::string(70, 't'))), token));
  EXPECT_EQ(token, std::string(63, 't'));

  TransactionPayload t{11, 22, "extra"};
  TransactionPayload tb;
  ASSERT_TRUE(DecodeTransaction(View(EncodeTransaction(3, t)), tb));
  EXPECT_EQ(tb.transactionID, 11u);
  EXPECT_EQ(tb.menuID, 22u);
  EXPECT_EQ(tb.extraData, "extra");
}

TEST(CacheLink, AssetRecordIsTheAudioLinksRecord) {
  AssetEntry e;
  e.serviceStreamId = 501;
  e.urlIndex = 2;
  e.result = 404;
  e.seconds = 61;
  std::vector<uint8_t> frame = EncodeAssetEntry(e);
  ASSERT_EQ(frame.size(), 6u + kAssetPayloadSize);
  EXPECT_EQ(frame[2], BV_IPC_CACHE_TYPE_ASSET);
  // 404 is 0x0194, so its low byte 0x94 is sent first.
  EXPECT_EQ(frame[6 + 8], 0x94);  // 404, little-endian
  EXPECT_EQ(frame[6 + 9], 0x01);
  AssetEntry back;
  ASSERT_TRUE(DecodeAssetEntry(View(frame), back));
  EXPECT_EQ(back.serviceStreamId, 501u);
  EXPECT_EQ(back.urlIndex, 2u);
  EXPECT_EQ(back.result, 404u);
  EXPECT_EQ(back.seconds, 61u);
}

TEST(CacheLink, TextFieldWithoutNulIsReadOnlyToItsWidth) {
  // A peer that fills the whole field without a NUL: the reader stops at the
  // field's end, never in the next field.
  std::vector<uint8_t> frame = EncodeTransaction(1, TransactionPayload{1, 2, ""});
  // extraData starts at payload offset 8, after the two four-byte ids. Filling its whole width
  // leaves no NUL, and the decoder must stop at 256 characters.
  for (size_t i = 0; i < kTextFieldSize; ++i) frame[6 + 8 + i] = 'z';
  TransactionPayload out;
  ASSERT_TRUE(DecodeTransaction(View(frame), out));
  EXPECT_EQ(out.extraData, std::string(256, 'z'));
}

TEST(CacheLink, ShortFramesDecodeAsFalse) {
  struct Case {
    uint8_t command;
    size_t needed;
  } cases[] = {
      {BV_IPC_CACHE_TYPE_MENU_REQ, kIdPayloadSize},
      {BV_IPC_CACHE_TYPE_SET_PRESET_REQ, kPresetPayloadSize},
      {BV_IPC_CACHE_TYPE_ADD_FAVOURITE_REQ, kFavouritePayloadSize},
      {BV_IPC_CACHE_TYPE_TRANSACTION_REQ, kTransactionPayloadSize},
      {BV_IPC_CACHE_TYPE_LOCATION, kLocationPayloadSize},
      {BV_IPC_CACHE_TYPE_ASSET, kAssetPayloadSize},
  };
  for (const Case& c : cases) {
    // Each frame is one byte short of its command's payload. The length field is set to match that
    // size so View still accepts the head and only the decoder refuses it.
    std::vector<uint8_t> frame{0, 1, c.command, 4, 0, 0};
    frame.resize(6 + c.needed - 1, 0);
    frame[4] = static_cast<uint8_t>(c.needed - 1);
    frame[5] = static_cast<uint8_t>((c.needed - 1) >> 8);
    ControlFrameView v = View(frame);
    uint32_t id;
    PresetPayload p;
    FavouritePayload fav;
    TransactionPayload t;
    std::string s;
    AssetEntry a;
    bool ok = c.command == BV_IPC_CACHE_TYPE_MENU_REQ            ? DecodeId(v, id)
              : c.command == BV_IPC_CACHE_TYPE_SET_PRESET_REQ    ? DecodeSetPreset(v, p)
              : c.command == BV_IPC_CACHE_TYPE_ADD_FAVOURITE_REQ ? DecodeAddFavourite(v, fav)
              : c.command == BV_IPC_CACHE_TYPE_TRANSACTION_REQ   ? DecodeTransaction(v, t)
              : c.command == BV_IPC_CACHE_TYPE_LOCATION          ? DecodeLocation(v, s)
                                                                 : DecodeAssetEntry(v, a);
    EXPECT_FALSE(ok) << "command " << int(c.command);
  }
}

TEST(CacheLink, AnswersCarryTextAndNulOrDoNotFit) {
  // Ten characters plus the NUL make the 11-byte payload checked below.
  std::vector<uint8_t> frame = EncodeAnswer(7, "<Brisval/>");
  ASSERT_EQ(frame.size(), 6u + 11u);
  EXPECT_EQ(frame[1], 7);
  EXPECT_EQ(frame[2], BV_IPC_CACHE_TYPE_XML_RES);
  EXPECT_EQ(frame[4], 11);
  EXPECT_EQ(frame.back(), 0);
  std::string text;
  ASSERT_TRUE(DecodeAnswer(View(frame), text));
  EXPECT_EQ(text, "<Brisval/>");

  // The longest text that fits is kMaxAnswerText, since the NUL also counts in the length.
  EXPECT_EQ(EncodeAnswer(1, std::string(kMaxAnswerText, 'a')).size(), 6 + kMaxAnswerText + 1);
  // One byte more would wrap the u16 length: nothing to send.
  EXPECT_TRUE(EncodeAnswer(1, std::string(kMaxAnswerText + 1, 'a')).empty());
}

TEST(CacheLink, ErrorDocumentIsExact) {
  // The flag only picks the title: false names the Wi-Fi case, true the internet case.
  EXPECT_EQ(ErrorDocument(false),
            "<Brisval Version=\"1.5.0\"><Authentication><Error Code=\"666\" "
            "Title=\"CACHE_CANTCONNECT_WIFI\" /></Authentication></Brisval>");
  EXPECT_EQ(ErrorDocument(true),
            "<Brisval Version=\"1.5.0\"><Authentication><Error Code=\"666\" "
            "Title=\"CACHE_CANTCONNECT_INTERNET\" /></Authentication></Brisval>");
}
