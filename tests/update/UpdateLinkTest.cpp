// The update link's records and the agent's record parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/links/UpdateLink.h"

using namespace UpdateLink;

namespace {

// Rec builds one six-byte record in wire order: argA, argB, command, module, then two length bytes
// left at zero. The module defaults to the update link, so a case only names it when it needs a
// record of another link.
std::vector<uint8_t> Rec(uint8_t command, uint8_t b, uint8_t module = BV_IPC_MODULE_UPDATE,
                         uint8_t a = 0) {
  return {a, b, command, module, 0, 0};
}

// Cat joins records into one buffer, so several records arrive in a single Feed call, as one read
// would deliver them.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

// MakeRecord's third argument lands in the first byte and its second argument in the second byte.
// Encode writes the two length bytes as zero. On the way in, nonzero length bytes still decode to
// the same fields.
TEST(UpdateLink, RecordEncodesHeaderWithZeroLength) {
  uint8_t out[6];
  MakeRecord(BV_IPC_UPDATE_TYPE_PROGRESS, kProgressWrite, 42).Encode(out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{42, 2, 6, 3, 0, 0}));
  // The length field is ignored on the way in.
  const uint8_t in[6] = {1, 4, 3, 3, 0x34, 0x12};
  UpdateRecord r = UpdateRecord::Decode(in);
  EXPECT_EQ(r.argA, 1);
  EXPECT_EQ(r.argB, 4);
  EXPECT_EQ(r.command, BV_IPC_UPDATE_TYPE_STATUS);
  EXPECT_EQ(r.module, BV_IPC_MODULE_UPDATE);
}

// Each case feeds its chunks in order and looks at the parser afterwards.
struct ParseCase {
  const char* name;
  std::vector<std::vector<uint8_t>> chunks;
  // 0 in both kept fields means the parser holds no record. For example, {0, 1, 2} then {3, 0, 0}
  // make argA 0, argB 1, command 2 and module 3, so the expected kept pair is 2 and 1.
  uint8_t keptCommand;
  uint8_t keptValue;
  bool online;
};

// In the split-after-7-bytes case, the 7th byte (0) is held as the start of the next record. It is
// completed by the second chunk, while the earlier network record with argB 1 leaves Online true.
// A two-byte tail is no whole record, so it leaves the kept record alone.
TEST(UpdateLink, ParserTable) {
  const std::vector<uint8_t> check2 = Rec(BV_IPC_UPDATE_TYPE_CHECK_REQ, 2);
  const std::vector<ParseCase> cases = {
      {"network up then check request in one chunk",
       {Cat({Rec(BV_IPC_UPDATE_TYPE_NETWORK, 1), check2})},
       2,
       2,
       true},
      {"check request then an invalid value keeps nothing",
       {Cat({check2, Rec(BV_IPC_UPDATE_TYPE_CHECK_REQ, 3)})},
       0,
       0,
       false},
      {"an unknown command clears the kept record", {Cat({check2, Rec(0x09, 1)})}, 0, 0, false},
      {"a record of another link stops the chunk, the records before stand",
       {Cat({check2, Rec(BV_IPC_UPDATE_TYPE_CONFIRM, 4, BV_IPC_MODULE_POWER),
             Rec(BV_IPC_UPDATE_TYPE_NETWORK, 1)})},
       2,
       2,
       false},
      {"a 7-byte chunk is one record",
       {Cat({Rec(BV_IPC_UPDATE_TYPE_CONFIRM, 4), {0x00}})},
       4,
       4,
       false},
      {"a record split across two reads is kept until whole", {{0, 1, 2}, {3, 0, 0}}, 2, 1, false},
      {"a split record completes after a 7-byte chunk",
       {Cat({Rec(BV_IPC_UPDATE_TYPE_NETWORK, 1), {0}}), {2, BV_IPC_UPDATE_TYPE_OFFER_RES, 3, 0, 0}},
       8,
       2,
       true},
      {"a tail alone does not clear what the last chunk kept", {check2, {0, 4}}, 2, 2, false},
      {"a chunk of network records still clears the kept record",
       {check2, Cat({Rec(BV_IPC_UPDATE_TYPE_NETWORK, 1), Rec(BV_IPC_UPDATE_TYPE_NETWORK, 2)})},
       0,
       0,
       false},
      {"the agent's own records are not the controller's",
       {Rec(BV_IPC_UPDATE_TYPE_STATUS, 1)},
       0,
       0,
       false},
      {"offer answer accepted and declined, confirm 1 and 2",
       {Cat({Rec(BV_IPC_UPDATE_TYPE_OFFER_RES, 4), Rec(BV_IPC_UPDATE_TYPE_CONFIRM, 1)})},
       4,
       1,
       false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh parser per case keeps held bytes and kept records from leaking into the next row.
    UpdateRecordParser p;
    for (const auto& chunk : c.chunks) p.Feed(chunk.data(), chunk.size());
    EXPECT_EQ(p.KeptCommand(), c.keptCommand);
    EXPECT_EQ(p.KeptValue(), c.keptValue);
    EXPECT_EQ(p.Online(), c.online);
  }
}

// If the half record {0, 2} were held, the next six bytes would be read shifted by two and
// misparsed. PendingLength 0 shows it was dropped together with the valid record after the bad
// one.
TEST(UpdateLink, BadRecordDropsTheRestOfItsChunk) {
  UpdateRecordParser p;
  // A bad record, then a valid one and half a record: all dropped, so the
  // next chunk starts on a record boundary again.
  auto chunk = Cat({Rec(0x7f, 1), Rec(BV_IPC_UPDATE_TYPE_CHECK_REQ, 1), {0, 2}});
  auto r = p.Feed(chunk.data(), chunk.size());
  EXPECT_TRUE(r.rejected);
  EXPECT_EQ(p.KeptCommand(), 0);
  EXPECT_EQ(p.PendingLength(), 0u);
  auto next = Rec(BV_IPC_UPDATE_TYPE_CHECK_REQ, 2);
  p.Feed(next.data(), next.size());
  EXPECT_EQ(p.KeptCommand(), 2);
  EXPECT_EQ(p.KeptValue(), 2);
}

TEST(UpdateLink, ByteByByteDeliveryGivesTheSameRecords) {
  auto stream = Cat({Rec(BV_IPC_UPDATE_TYPE_NETWORK, 1), Rec(BV_IPC_UPDATE_TYPE_CHECK_REQ, 1)});
  UpdateRecordParser p;
  int records = 0;
  // Feed reports how many records it completed. Fed one byte at a time, each record completes on
  // its sixth byte, so the total must match a single whole-chunk feed.
  for (uint8_t byte : stream) records += p.Feed(&byte, 1).records;
  EXPECT_EQ(records, 2);
  EXPECT_TRUE(p.Online());
  EXPECT_EQ(p.KeptCommand(), 2);
  EXPECT_EQ(p.KeptValue(), 1);
}
