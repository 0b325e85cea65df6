/*
 * Tests TBVBuffer, a set of byte buffers addressed by small numbers. The tests cover how numbers
 * are handed out and freed, appending to, consuming from and reading a buffer, and cutting whole
 * frames out of it. Frames use a six-byte header with the payload length little-endian at bytes
 * 4-5.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/service/TBVBuffer.h"

TEST(TBVBuffer, NumbersAreTheSmallestFreeAndLimited) {
  TBVBuffer set;
  // Numbers start at 1, and a freed number is reused before higher ones; 0 means no buffer.
  EXPECT_EQ(set.NewBuffer(), 1);
  EXPECT_EQ(set.NewBuffer(), 2);
  EXPECT_EQ(set.NewBuffer(), 3);
  EXPECT_TRUE(set.DeleteBuffer(2));
  EXPECT_FALSE(set.DeleteBuffer(2));
  EXPECT_EQ(set.NewBuffer(), 2);  // with 1 and 3
  EXPECT_EQ(set.NewBuffer(), 4);  // with 1, 2 and 3
  while (set.items.count < 101) ASSERT_NE(set.NewBuffer(), 0);
  EXPECT_EQ(set.NewBuffer(), 0);
  EXPECT_EQ(set.items.count, 101);
}

TEST(TBVBuffer, AppendConsumeAndGet) {
  TBVBuffer set;
  uint8_t id = set.NewBuffer();
  // data and length start as non-null and 99 only so the test sees GetData overwrite them; the
  // pointer is never read.
  const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
  uint32_t length = 99;
  // An empty buffer is still found: GetData returns true with null data and length 0.
  EXPECT_TRUE(set.GetData(id, data, length));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);

  EXPECT_TRUE(set.AppendData(id, "hello", 5));
  EXPECT_TRUE(set.AppendData(id, " world", 6));
  // Consuming 0 changes nothing; consuming 6 removes 'hello ' and leaves 'world'.
  EXPECT_TRUE(set.ConsumeData(id, 0));
  EXPECT_TRUE(set.ConsumeData(id, 6));
  ASSERT_TRUE(set.GetData(id, data, length));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), "world");
  EXPECT_TRUE(set.ConsumeData(id, 100));  // more than there is: emptied, kept
  EXPECT_TRUE(set.GetData(id, data, length));
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(set.AppendData(id, "abc", 3));
  EXPECT_TRUE(set.ConsumeData(id, -1));  // taken as unsigned: all of it
  EXPECT_TRUE(set.GetData(id, data, length));
  EXPECT_EQ(length, 0u);

  // Number 77 fails each call, and 0 fails AppendData.
  EXPECT_FALSE(set.AppendData(77, "x", 1));
  EXPECT_FALSE(set.ConsumeData(77, 1));
  EXPECT_FALSE(set.GetData(77, data, length));
  EXPECT_FALSE(set.AppendData(0, "x", 1));
}

// Whole frames leave in order, a partial one waits for its bytes, and a
// handler that appends while draining sees its bytes drained as well.
TEST(TBVBuffer, DrainFramesTakesWholeFramesOnly) {
  TBVBuffer set;
  const uint8_t id = set.NewBuffer();
  const uint8_t bytes[] = {0, 1, 0x10, 4, 2, 0, 'a', 'b',  // frame 1: 2 payload bytes
                           0, 2, 0x11, 4, 0, 0,            // frame 2: no payload
                           0, 3, 0x12, 4, 3, 0, 'x'};      // frame 3: 2 of 3 payload bytes missing
  ASSERT_TRUE(set.AppendData(id, bytes, sizeof bytes));
  std::vector<std::vector<uint8_t>> got;
  // DrainFrames returns the number of frames passed on. Frame 3 needs 6 + 3 bytes but has only 7,
  // so it stays.
  EXPECT_EQ(set.DrainFrames(id, [&](const std::vector<uint8_t>& f) { got.push_back(f); }), 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::vector<uint8_t>(bytes, bytes + 8));
  EXPECT_EQ(got[1], std::vector<uint8_t>(bytes + 8, bytes + 14));

  got.clear();
  ASSERT_TRUE(set.AppendData(id, "y", 1));
  // 'y' makes 8 of frame 3's 9 bytes, which is still not a whole frame.
  EXPECT_EQ(set.DrainFrames(id, [&](const std::vector<uint8_t>& f) { got.push_back(f); }), 0);
  const uint8_t next[] = {0, 4, 0x13, 4, 0, 0};
  ASSERT_TRUE(set.AppendData(id, "z", 1));
  int calls = 0;
  // The handler appends a new frame during the drain, and the same call hands it out, so the count
  // is 2.
  EXPECT_EQ(set.DrainFrames(id,
                            [&](const std::vector<uint8_t>& f) {
                              got.push_back(f);
                              if (++calls == 1) set.AppendData(id, next, sizeof next);
                            }),
            2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), 9u);
  EXPECT_EQ(got[0][8], 'z');
  EXPECT_EQ(got[1], std::vector<uint8_t>(next, next + 6));

  // An unknown number drains nothing and never calls the handler.
  EXPECT_EQ(set.DrainFrames(77, [&](const std::vector<uint8_t>&) { ADD_FAILURE(); }), 0);
}
