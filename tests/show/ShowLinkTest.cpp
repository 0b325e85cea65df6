/*
 * Checks the display link's frame format through ShowLink's encoders and decoders. Each encoded
 * frame is fed through a ReceiveQueue, as the display would receive it, and must come out as
 * exactly one acceptable SHOW frame whose size and decoded fields match what was encoded. Raw
 * frames built by hand test the per-command minimum lengths, texts cut to their field, and texts
 * that have no NUL.
 */
#include "framework/links/ShowLink.h"

#include <gtest/gtest.h>

#include "framework/links/ReceiveQueue.h"

namespace {

// Runs the encoded frame through a receive queue, as the display does.
template <typename Check>
void Receive(const ControlFrameWriter& w, Check check) {
  // A failed ASSERT here returns only from this helper, so the caller's later frames are still
  // checked.
  ASSERT_TRUE(w.Ok());
  ReceiveQueue q;
  q.Append(w.Data(), static_cast<int>(w.Size()));
  // DrainFrames returns how many frames it found; expecting one means the encoded bytes form
  // exactly one complete frame, with nothing split off or left over.
  int n = q.DrainFrames([&](const ControlFrameView& v) {
    EXPECT_EQ(v.Module(), BV_IPC_MODULE_SHOW);
    EXPECT_TRUE(ShowLink::IsAcceptable(v));
    check(v);
  });
  EXPECT_EQ(n, 1);
}

// Builds a view straight from raw bytes, bypassing the queue, so hand-made or too-short frames
// reach IsAcceptable and the decoders. The view points into the vector, so the vector must outlive
// it.
ControlFrameView ViewOf(const std::vector<uint8_t>& bytes) {
  ControlFrameView v;
  v.header = ControlFrame::Decode(bytes.data());
  v.bytes = bytes.data();
  v.size = bytes.size();
  return v;
}

}  // namespace

TEST(ShowLink, EncodersRoundTripThroughTheDecoders) {
  Receive(ShowLink::EncodeListItem(1, 4, "Radio", 7, 9), [](const ControlFrameView& v) {
    EXPECT_EQ(v.size, 264u);
    EXPECT_EQ(ShowLink::ShowCommandFlags(v), 0x01130401u);
    auto p = ShowLink::DecodeListItem(v);
    EXPECT_EQ(p.text, "Radio");
    EXPECT_EQ(p.icon1, 7);
    EXPECT_EQ(p.icon2, 9);
  });
  Receive(ShowLink::EncodeFormRow(1, 2, 11, "Bass"), [](const ControlFrameView& v) {
    EXPECT_EQ(v.size, 263u);
    auto p = ShowLink::DecodeFormRow(v);
    EXPECT_EQ(p.value, 11);
    EXPECT_EQ(p.label, "Bass");
  });
  Receive(ShowLink::EncodeFormValueRow(1, "Name", "Value"), [](const ControlFrameView& v) {
    EXPECT_EQ(v.size, 518u);
    auto p = ShowLink::DecodeFormValueRow(v);
    EXPECT_EQ(p.label, "Name");
    EXPECT_EQ(p.value, "Value");
  });
  Receive(ShowLink::EncodeBottomBar(0x2d, "Menu", 51), [](const ControlFrameView& v) {
    EXPECT_EQ(v.size, 23u);
    auto p = ShowLink::DecodeBottomBar(v);
    EXPECT_EQ(p.text, "Menu");
    EXPECT_EQ(p.icon, 51);
  });
  Receive(ShowLink::EncodeChrono(5, 0x11, {1, 2, 3}, {4, 5, 6}), [](const ControlFrameView& v) {
    EXPECT_EQ(v.size, 12u);
    auto p = ShowLink::DecodeChrono(v);
    EXPECT_EQ(p.value.seconds, 3);
    EXPECT_EQ(p.total.hours, 4);
  });
  Receive(ShowLink::EncodeInputRow(1, "ABC", 2, 1), [](const ControlFrameView& v) {
    auto p = ShowLink::DecodeInputRow(v);
    EXPECT_EQ(p.text, "ABC");
    EXPECT_EQ(p.first, 2);
    EXPECT_EQ(p.count, 1);
  });
  Receive(ShowLink::EncodeDocument(BV_IPC_SHOW_TYPE_INFOS, 4, "<Brisval/>"),
          [](const ControlFrameView& v) {
            EXPECT_EQ(v.PayloadLength(), 11u);
            EXPECT_EQ(ShowLink::DecodeDocument(v), "<Brisval/>");
          });
}

TEST(ShowLink, TextsAreCutToTheirFieldAndKeepANul) {
  std::string longText(300, 'x');
  Receive(ShowLink::EncodeTitle(longText), [](const ControlFrameView& v) {
    // 70 bytes is the 6-byte header plus a 64-byte title field: 63 characters are kept and the
    // last byte stays NUL.
    EXPECT_EQ(v.size, 70u);
    EXPECT_EQ(ShowLink::DecodeTitle(v), std::string(63, 'x'));
    EXPECT_EQ(v.Payload()[63], 0);
  });
}

TEST(ShowLink, MinimumLengthsAndUnknownCodes) {
  struct Case {
    uint8_t command;
    size_t min;
  } cases[] = {{BV_IPC_SHOW_TYPE_REFRESH, 6},
               {BV_IPC_SHOW_TYPE_TITLE, 70},
               {BV_IPC_SHOW_TYPE_MENU_ROW, 262},
               {BV_IPC_SHOW_TYPE_CHRONO, 12},
               {BV_IPC_SHOW_TYPE_LIST_ITEM, 264},
               {BV_IPC_SHOW_TYPE_INPUT_ROW, 264},
               {BV_IPC_SHOW_TYPE_BOTTOM_BAR, 23},
               {BV_IPC_SHOW_TYPE_POPUP, 70},
               {BV_IPC_SHOW_TYPE_FORM_ROW, 263},
               {BV_IPC_SHOW_TYPE_FORM_VALUE_ROW, 518},
               {0x00, 0},
               {0x10, 0},
               {0x27, 0},
               {0x29, 0},
               {0x2c, 0},
               {0xff, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ShowLink::MinFrameLength(c.command), c.min) << int(c.command);
    // Commands whose minimum is 6 or less are skipped: 6 is the header-only minimum, and unknown
    // codes have a minimum of 0.
    if (c.min > 6) {
      // One byte short of the minimum: refused.
      std::vector<uint8_t> f(c.min - 1, 'a');
      f[2] = c.command;
      // The little-endian length field in bytes 4 and 5 matches the bytes really present after the
      // header. For TITLE, 69 bytes give a length of 63, so the frame is refused only for being
      // short.
      f[4] = uint8_t((c.min - 7) & 0xff);
      f[5] = uint8_t((c.min - 7) >> 8);
      EXPECT_FALSE(ShowLink::IsAcceptable(ViewOf(f))) << int(c.command);
    }
  }
  EXPECT_TRUE(ShowLink::IgnoredWhileOff(BV_IPC_SHOW_TYPE_TITLE));
  EXPECT_FALSE(ShowLink::IgnoredWhileOff(BV_IPC_SHOW_TYPE_REFRESH));
  EXPECT_FALSE(ShowLink::IgnoredWhileOff(BV_IPC_SHOW_TYPE_POPUP));
}

TEST(ShowLink, TextWithoutNulEndsAtTheFrameEnd) {
  // A LANGUAGE frame with a 2-byte payload and no NUL.
  std::vector<uint8_t> f = {0, 0, BV_IPC_SHOW_TYPE_LANGUAGE, 1, 2, 0, 'P', 'L'};
  // With no NUL the text runs to the end of the frame, so the 2-byte payload decodes as "PL".
  EXPECT_EQ(ShowLink::DecodeTitle(ViewOf(f)), "PL");
}
