/*
 * Checks the six-byte control frame header, the writer that builds frames, the bounded view that
 * reads them, and the receive queue that cuts a byte stream into frames. MakeFrame builds frames
 * through the writer. Feed pushes a stream into a ReceiveQueue in given chunks and drains after
 * each one, so tests can compare what came out after every read. The queue tests cover frames
 * split across reads, empty payloads, a handler that clears the queue, fixed six-byte frames, and
 * a command search that consumes nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/links/ControlFrame.h"
#include "framework/links/ControlFrameView.h"
#include "framework/links/ControlFrameWriter.h"
#include "framework/links/ReceiveQueue.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Arguments are in header order (a, b, command, module), while the writer's constructor takes the
// module first. Payload byte i is fill + i wrapped to eight bits, so fill 5 gives 6 at i = 257.
Bytes MakeFrame(uint8_t a, uint8_t b, uint8_t cmd, uint8_t module, size_t payload, uint8_t fill) {
  ControlFrameWriter w(module, cmd, a, b);
  for (size_t i = 0; i < payload; ++i) w.U8(static_cast<uint8_t>(fill + i));
  return Bytes(w.Data(), w.Data() + w.Size());
}

// Holds what one drained frame carried; the payload is copied inside the callback, so the record
// owns its bytes.
struct Seen {
  uint8_t command;
  Bytes payload;
};

// Feeds the stream in the given chunk sizes and records the frames handed
// out after each chunk.
std::vector<std::vector<Seen>> Feed(const Bytes& stream, const std::vector<size_t>& chunks,
                                    ReceiveQueue& q) {
  std::vector<std::vector<Seen>> perRead;
  size_t at = 0;
  // The chunk sizes must add up to no more than the stream's size; a zero chunk appends nothing
  // but still drains and records an empty list.
  for (size_t n : chunks) {
    q.Append(stream.data() + at, static_cast<int>(n));
    at += n;
    std::vector<Seen> seen;
    q.DrainFrames([&](const ControlFrameView& f) {
      seen.push_back({f.Command(), Bytes(f.Payload(), f.Payload() + f.PayloadLength())});
    });
    perRead.push_back(seen);
  }
  return perRead;
}

}  // namespace

TEST(ControlFrame, HeaderIsLittleEndianAtFixedOffsets) {
  ControlFrame h;
  h.argA = 0x11;
  h.argB = 0x22;
  h.command = 0x33;
  h.module = BV_IPC_MODULE_UPNP;
  h.length = 258;
  uint8_t b[6];
  h.Encode(b);
  // The bytes are argA, argB, command, module, then the length low byte first: 258 is 0x0102,
  // giving 0x02 then 0x01. The UPNP module encodes as 6 here.
  EXPECT_EQ(Bytes(b, b + 6), (Bytes{0x11, 0x22, 0x33, 6, 0x02, 0x01}));
  ControlFrame d = ControlFrame::Decode(b);
  EXPECT_EQ(d.argA, 0x11);
  EXPECT_EQ(d.argB, 0x22);
  EXPECT_EQ(d.command, 0x33);
  EXPECT_EQ(d.module, 6);
  EXPECT_EQ(d.length, 258);
  // FrameSize is the six header bytes plus the length: 6 + 258 = 264.
  EXPECT_EQ(d.FrameSize(), 264u);
}

TEST(ControlFrame, WriterEncodesFieldsAndTracksLength) {
  ControlFrameWriter w(BV_IPC_MODULE_CACHE, 0x05, 7, 9);
  // FixedText("abcdef", 4) takes exactly four bytes, 'a', 'b', 'c' and a NUL, while Text writes
  // the string and its NUL. The payload is 1 + 2 + 4 + 4 + 3 = 14 bytes, which is the value at
  // offsets 4-5.
  w.U8(1).U16(0x0203).U32(0x04050607).FixedText("abcdef", 4).Text("hi");
  ASSERT_TRUE(w.Ok());
  Bytes want{7,    9,    5,    4,   14,  0,   1, 0x03, 0x02, 0x07,
             0x06, 0x05, 0x04, 'a', 'b', 'c', 0, 'h',  'i',  0};
  EXPECT_EQ(Bytes(w.Data(), w.Data() + w.Size()), want);

  // Without a and b the two leading bytes are 0; the SHOW module encodes as 1 and the length is 0.
  ControlFrameWriter e(BV_IPC_MODULE_SHOW, 0x10);
  EXPECT_EQ(Bytes(e.Data(), e.Data() + e.Size()), (Bytes{0, 0, 0x10, 1, 0, 0}));
}

// Records each write; its 16-bit count means one write carries at most 65535 bytes.
struct FakeClient {
  std::vector<Bytes> writes;
  bool Write(const void* d, uint16_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(d);
    writes.emplace_back(p, p + n);
    return true;
  }
};

TEST(ControlFrame, OversizedPayloadIsRefusedNeverWrapped) {
  FakeClient c;
  ControlFrameWriter fits(BV_IPC_MODULE_AUDIO, 1);
  // The largest payload that fits: the whole frame is 65535 bytes, so the length field reads 65535
  // - 6 = 65529.
  fits.Zeros(ControlFrame::kMaxPayload);
  EXPECT_TRUE(fits.Ok());
  EXPECT_TRUE(fits.SendTo(c));
  ASSERT_EQ(c.writes.size(), 1u);
  EXPECT_EQ(c.writes[0].size(), 65535u);
  EXPECT_EQ(LoadU16LE(c.writes[0].data() + 4), 65529);

  ControlFrameWriter over(BV_IPC_MODULE_AUDIO, 1);
  // One byte past the limit marks the writer as failed, and SendTo then writes nothing.
  over.Zeros(ControlFrame::kMaxPayload).U8(0);
  EXPECT_FALSE(over.Ok());
  EXPECT_FALSE(over.SendTo(c));
  EXPECT_EQ(c.writes.size(), 1u);  // nothing more was written

  std::string big(70000, 'x');
  ControlFrameWriter text(BV_IPC_MODULE_AUDIO, 1);
  // A 70000-character text is refused in the same way.
  text.Text(big.c_str());
  EXPECT_FALSE(text.Ok());

  Bytes out{1, 2, 3};
  Bytes payload(65530);
  // Build refuses 65530 payload bytes, one over the limit, and leaves out unchanged. On success it
  // replaces the old contents, so out holds just the 264-byte frame.
  EXPECT_FALSE(ControlFrameWriter::Build(out, ControlFrame{}, payload.data(), payload.size()));
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
  EXPECT_TRUE(ControlFrameWriter::Build(out, ControlFrame{}, payload.data(), 258));
  EXPECT_EQ(out.size(), 264u);
  EXPECT_EQ(out[4], 2);
  EXPECT_EQ(out[5], 1);
}

TEST(ControlFrame, ViewReadsAreBoundedByThePayload) {
  ControlFrameWriter w(BV_IPC_MODULE_SHOW, 1);
  w.U16(0xBEEF).Bytes("abcd", 4);  // text field without NUL at the end
  ControlFrameView v;
  v.header = ControlFrame::Decode(w.Data());
  v.bytes = w.Data();
  v.size = w.Size();
  // Offsets count from the start of the payload, which here is 0xBEEF then 'abcd': six bytes in
  // all.
  EXPECT_EQ(v.U16(0), 0xBEEF);
  // A read that does not fit inside the payload returns 0.
  EXPECT_EQ(v.U32(4), 0u);  // would read past the end
  // Has(offset, n) needs offset + n within the six payload bytes; an offset past the end fails
  // even for n = 0.
  EXPECT_TRUE(v.Has(2, 4));
  EXPECT_FALSE(v.Has(3, 4));
  EXPECT_FALSE(v.Has(7, 0));
  // Text stops at the payload's end or at the given maximum, and returns empty when the offset
  // lies beyond the payload.
  EXPECT_EQ(v.Text(2, 64), "abcd");
  EXPECT_EQ(v.Text(2, 2), "ab");
  EXPECT_EQ(v.Text(9, 64), "");
}

TEST(ReceiveQueue, ReassemblesFramesAcrossReads) {
  // f1 is 9 bytes (command 1, 3 payload bytes), f2 is 264 bytes (command 2, 258 payload bytes) and
  // f0 is 6 bytes (command 3, empty).
  Bytes f1 = MakeFrame(0, 0, 1, 2, 3, 10);
  Bytes f2 = MakeFrame(0, 0, 2, 2, 258, 0);
  Bytes f0 = MakeFrame(0, 0, 3, 2, 0, 0);
  Bytes two = f1;
  two.insert(two.end(), f2.begin(), f2.end());

  struct Case {
    const char* name;
    Bytes stream;
    std::vector<size_t> chunks;
    std::vector<std::vector<uint8_t>> commandsPerRead;
    uint32_t left;
  };
  // The last case reads f1's 9 bytes plus 7 of f2: f1 comes out, and f2's header and first payload
  // byte stay queued.
  std::vector<Case> cases = {
      {"two frames in one read", two, {two.size()}, {{1, 2}}, 0},
      {"one frame over three reads", f2, {2, 100, 162}, {{}, {}, {2}}, 0},
      {"empty frame handled at its sixth byte", f0, {5, 1}, {{}, {3}}, 0},
      {"five bytes wait", f1, {5}, {{}}, 5},
      {"frame and a partial one", two, {f1.size() + 7}, {{1}}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiveQueue q;
    auto perRead = Feed(c.stream, c.chunks, q);
    ASSERT_EQ(perRead.size(), c.commandsPerRead.size());
    for (size_t i = 0; i < perRead.size(); ++i) {
      std::vector<uint8_t> cmds;
      for (const Seen& s : perRead[i]) cmds.push_back(s.command);
      EXPECT_EQ(cmds, c.commandsPerRead[i]) << "after read " << i;
    }
    EXPECT_EQ(q.Length(), c.left);
  }
}

TEST(ReceiveQueue, EverySplitPointGivesTheSameFrames) {
  Bytes stream = MakeFrame(1, 2, 7, 4, 258, 5);
  Bytes f = MakeFrame(0, 0, 8, 4, 0, 0);
  stream.insert(stream.end(), f.begin(), f.end());
  Bytes g = MakeFrame(0, 0, 9, 4, 1, 0x42);
  stream.insert(stream.end(), g.begin(), g.end());
  // Every cut from 0 to the full size, both ends included, must give the same three frames and
  // leave the queue empty with null data.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    ReceiveQueue q;
    auto perRead = Feed(stream, {cut, stream.size() - cut}, q);
    std::vector<Seen> all = perRead[0];
    all.insert(all.end(), perRead[1].begin(), perRead[1].end());
    ASSERT_EQ(all.size(), 3u) << "cut at " << cut;
    EXPECT_EQ(all[0].payload.size(), 258u);
    EXPECT_EQ(all[0].payload[257], static_cast<uint8_t>(5 + 257));
    EXPECT_TRUE(all[1].payload.empty());
    EXPECT_EQ(all[2].payload, Bytes{0x42});
    EXPECT_EQ(q.Length(), 0u);
    EXPECT_EQ(q.Data(), nullptr);
  }
}

TEST(ReceiveQueue, ConsumeAndHandlerThatClears) {
  ReceiveQueue q;
  q.Append("abcdef", 6);
  // Zero and negative counts leave the queue alone; a count past the end empties it, and Data
  // becomes null.
  q.Consume(0);
  q.Consume(-1);
  EXPECT_EQ(q.Length(), 6u);
  q.Consume(2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.Data()), q.Length()), "cdef");
  q.Append("g", 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.Data()), q.Length()), "cdefg");
  q.Consume(100);
  EXPECT_EQ(q.Length(), 0u);
  EXPECT_EQ(q.Data(), nullptr);

  // A handler that learns its connection closed clears the queue: the frames
  // behind the current one are not handed out, and its own view stays valid.
  Bytes stream = MakeFrame(0, 0, 1, 1, 4, 0);
  Bytes f = MakeFrame(0, 0, 2, 1, 4, 0);
  stream.insert(stream.end(), f.begin(), f.end());
  q.Append(stream.data(), static_cast<int>(stream.size()));
  int calls = 0;
  // The handler clears the queue and adds five stray bytes. The second queued frame is never
  // handed out, and the five bytes stay because they make no whole frame. The view still reads
  // payload 00 01 02 03 as 0x03020100, little-endian.
  q.DrainFrames([&](const ControlFrameView& v) {
    ++calls;
    q.Clear();
    Bytes junk(64, 0xEE);
    q.Append(junk.data(), 5);  // not a whole frame
    EXPECT_EQ(v.Command(), 1);
    EXPECT_EQ(v.U32(0), 0x03020100u);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(q.Length(), 5u);
}

TEST(ReceiveQueue, FixedFramesIgnoreTheLengthField) {
  // On the update and power links every frame is 6 bytes, whatever bytes 4-5 say.
  Bytes stream{1, 2, 3, 3, 0xFF, 0xFF, 4, 5, 6, 3, 9, 9, 7, 8};
  // Two six-byte frames, commands 3 and 6, come out, and two leftover bytes wait; the first
  // frame's 0xFFFF length is ignored.
  ReceiveQueue q;
  q.Append(stream.data(), static_cast<int>(stream.size()));
  std::vector<uint8_t> seen;
  q.DrainFixedFrames([&](const ControlFrameView& v) {
    seen.push_back(v.Command());
    EXPECT_EQ(v.size, 6u);
    EXPECT_EQ(v.PayloadLength(), 0u);
  });
  EXPECT_EQ(seen, (std::vector<uint8_t>{3, 6}));
  EXPECT_EQ(q.Length(), 2u);
}

TEST(ReceiveQueue, HoldsCommandLooksAtWholeFramesOnlyAndKeepsThem) {
  // A frame with a payload, a bare one, then half of a third: the commands
  // are found by stepping over each frame's length, and the half frame's
  // command byte is not taken for one.
  const Bytes first = MakeFrame(0, 0, 0x02, 2, 256, 3);
  const Bytes second = MakeFrame(0, 0, 0x04, 2, 0, 0);
  const Bytes third = MakeFrame(0, 0, 0x03, 2, 0, 0);
  ReceiveQueue q;
  q.Append(first.data(), static_cast<int>(first.size()));
  q.Append(second.data(), static_cast<int>(second.size()));
  q.Append(third.data(), 3);
  // is(x) builds a predicate that matches command x.
  auto is = [](uint8_t wanted) { return [wanted](uint8_t command) { return command == wanted; }; };
  EXPECT_TRUE(q.HoldsCommand(is(0x02)));
  EXPECT_TRUE(q.HoldsCommand(is(0x04)));
  // The third frame has only 3 of its 6 bytes, so its command byte at offset 2 is not matched,
  // even though 0x03 also appears in the first frame's 256-byte payload.
  EXPECT_FALSE(q.HoldsCommand(is(0x03)));
  // A byte of the first frame's payload that looks like a command is none.
  EXPECT_FALSE(q.HoldsCommand(is(0x05)));
  q.Append(third.data() + 3, static_cast<int>(third.size()) - 3);
  EXPECT_TRUE(q.HoldsCommand(is(0x03)));
  // HoldsCommand consumes nothing: all three frames are still queued.
  EXPECT_EQ(q.Length(), first.size() + second.size() + third.size());
}
