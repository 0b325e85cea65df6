/*
 * Tests TBrisvalKernelCache's request ids, its reading of answer frames and the bytes of its
 * requests, with the test as the cache program at the far end of a KernelLinkPair. Each Send is
 * read by the client before it returns, so any listener call has already happened by the next
 * line. Recorder writes each answer as "id:text:length" and can run an action from inside the
 * callback, which lets a test cancel or request while an answer is being delivered.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KernelLinkPair.h"
#include "KernelTestSupport.h"
#include "framework/links/CacheLink.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelCacheListener.h"
#include "platform/FakeClock.h"

namespace {

class TokenTool : public FakeTool {
 public:
  void SetServiceToken(const TMAString& token) override { tokens.push_back(token.GetString()); }
  std::vector<std::string> tokens;
};

// Records each answer; an optional action runs inside the call.
class Recorder : public TBrisvalKernelCacheListener {
 public:
  void OnCacheAnswer(TBrisvalKernelCache* cache, const char* text, uint16_t length,
                     uint8_t id) override {
    answers.push_back(std::to_string(id) + ":" + text + ":" + std::to_string(length));
    if (onAnswer) onAnswer(cache, id);
  }
  std::vector<std::string> answers;
  std::function<void(TBrisvalKernelCache*, uint8_t)> onAnswer;
};

class CacheClientTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> Answer(uint8_t id, const std::string& text) {
    return CacheLink::EncodeAnswer(id, text);
  }
  KernelLinkPair link;
  TokenTool tool;
  FakeClock clock;
  TBrisvalKernelCache cache{&link.client, &tool, &clock};
  Recorder listener;
};

TEST_F(CacheClientTest, IdsAreTheSmallestFreeAndACancelledIdIsHeldUntilItsAnswerOrTheHoldEnds) {
  EXPECT_EQ(cache.RequestMenu(&listener, 10), 1);
  EXPECT_EQ(cache.RequestMenu(&listener, 11), 2);
  EXPECT_EQ(cache.RequestMenu(&listener, 12), 3);
  link.Send(Answer(2, "<a/>"));
  // Answering 2 freed it, so 2 is again the smallest free id while 1 and 3 are still waiting.
  EXPECT_EQ(cache.RequestMenu(&listener, 13), 2);

  // The cache may have sent the answer to 3 before it read the cancel: the
  // id stays out of use, and that late answer reaches nobody.
  cache.CancelRequest(3);
  // The cancel frame carries the id in B and has no payload.
  EXPECT_EQ(link.Trace().back(), "09 a0 b3 len0");
  EXPECT_EQ(cache.RequestMenu(&listener, 14), 4);
  link.Send(Answer(3, "<late/>"));
  // The recorded length is the payload length as sent: 5 for the four characters of "<a/>".
  EXPECT_EQ(listener.answers, (std::vector<std::string>{"2:<a/>:5"}));
  EXPECT_EQ(cache.RequestMenu(&listener, 15), 3);  // the late answer freed it

  // A cancel whose answer never comes frees the id after the hold.
  cache.CancelRequest(1);
  // Ids 2, 3 and 4 are in use and 1 is held by its cancel, so 5 is the smallest free.
  EXPECT_EQ(cache.RequestMenu(&listener, 16), 5);
  clock.Advance(TBrisvalKernelCache::kCancelHoldUs);
  EXPECT_EQ(cache.RequestMenu(&listener, 17), 1);
}

TEST_F(CacheClientTest, AListenerMayCancelOrRequestFromInsideItsAnswer) {
  uint8_t inner = 0;
  listener.onAnswer = [&](TBrisvalKernelCache* c, uint8_t id) {
    c->CancelRequest(id);  // its own id, already answered: no double removal
    inner = c->RequestMenu(nullptr, 99);
  };
  ASSERT_EQ(cache.RequestMenu(&listener, 10), 1);
  link.Drain();
  link.Send(Answer(1, "<x/>"));
  EXPECT_EQ(inner, 2);  // the answered entry still held the id during the call
  EXPECT_EQ(link.Trace(), (std::vector<std::string>{"01 a0 b2 len4"}));  // no cancel went out
  // The one entry left is the inner request with id 2.
  EXPECT_EQ(cache.HeldCount(), 1);
  // Id 1 came free once the callback returned.
  EXPECT_EQ(cache.RequestMenu(&listener, 11), 1);
}

TEST_F(CacheClientTest, FramesAreReassembledAcrossReadsAndAnswersWithoutTheirNulStayTerminated) {
  cache.RequestPresets(&listener);
  cache.RequestFavourites(nullptr);
  cache.RequestInfos(&listener);
  std::vector<uint8_t> bytes = Answer(1, "<one/>");
  const std::vector<uint8_t> second = Answer(2, "<two/>");
  bytes.insert(bytes.end(), second.begin(), second.end());
  // The third answer lacks its NUL; split inside its header.
  std::vector<uint8_t> third = {0, 3, CacheLink::BV_IPC_CACHE_TYPE_XML_RES, 4, 3, 0, 'a', 'b', 'c'};
  // Byte 1 of a header is the id and bytes 4 and 5 the little-endian payload length, here 3 for
  // "abc" with no NUL after it; only the first three header bytes go with this send.
  bytes.insert(bytes.end(), third.begin(), third.begin() + 3);
  link.Send(bytes);
  // Answer 2 went to RequestFavourites, which has no listener, so it reaches nobody; the partial
  // third frame waits for its remaining bytes.
  EXPECT_EQ(listener.answers, (std::vector<std::string>{"1:<one/>:7"}));
  link.Send(third.data() + 3, third.size() - 3);
  EXPECT_EQ(listener.answers, (std::vector<std::string>{"1:<one/>:7", "3:abc:3"}));
  EXPECT_EQ(cache.HeldCount(), 0);
  link.Send(Answer(7, "<nobody/>"));  // dropped
  EXPECT_EQ(listener.answers.size(), 2u);
}

TEST_F(CacheClientTest, TokenIsRelayedOnlyWhenWhole) {
  std::string forty(40, 'k');
  link.Send(CacheLink::EncodeToken(forty));
  std::vector<uint8_t> shortToken = {0,   0,  CacheLink::BV_IPC_CACHE_TYPE_TOKEN, 4, 3, 0, 'x',
                                     'y', 'z'};
  link.Send(shortToken);
  // The 40-character token is relayed; the frame whose payload is just the three bytes "xyz" is
  // not.
  EXPECT_EQ(tool.tokens, (std::vector<std::string>{forty}));
}

TEST_F(CacheClientTest, RequestBytes) {
  cache.SetPreset(&listener, 3, 258);
  // Header A 0, id 1, command 5, then the length 5; the payload is the preset 3 followed by 258 as
  // four little-endian bytes 2, 1, 0, 0.
  EXPECT_EQ(link.Drain(), (std::vector<uint8_t>{0, 1, 5, 4, 5, 0, 3, 2, 1, 0, 0}));
  cache.SetNetworkState(true);
  EXPECT_EQ(link.Drain(), (std::vector<uint8_t>{0, 0, 0x0b, 4, 0, 0}));
  cache.AddFavourite(&listener, 7, TMAString(std::string(300, 'm').c_str()), 5, TMAString("x"));
  const auto frames = link.Frames();
  ASSERT_EQ(frames.size(), 1u);
  // The 300-character name is cut: the text read 4 bytes into the payload holds 255 of them before
  // its terminator.
  ASSERT_EQ(frames[0].size(), 6u + 520u);
  const uint8_t* meta = frames[0].data() + 10;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(meta)), std::string(255, 'm'));
}

}  // namespace
