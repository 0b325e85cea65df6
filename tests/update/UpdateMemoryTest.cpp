// What the agent's check of a USB key costs in memory, counted: this test
// program's operator new and delete keep the live heap bytes and their
// peak, so a buffer grown past what it holds (or a second copy of an image)
// shows, whatever the sanitizers keep of freed memory.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/FakeClock.h"
#include "platform/PlatformStopSignals.h"
#include "update/TUpdateAgent.h"
#include "update/UpdateImages.h"
#include "tests/support/TestSandbox.h"

namespace {

std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

void* Counted(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const size_t now = liveBytes += malloc_usable_size(p);
  size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {}
  return p;
}

void Uncounted(void* p) noexcept {
  if (p == nullptr) return;
  liveBytes -= malloc_usable_size(p);
  std::free(p);
}

void* CountedNoThrow(size_t n) noexcept {
  try {
    return Counted(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(size_t n) { return Counted(n); }
void* operator new[](size_t n) { return Counted(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return CountedNoThrow(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return CountedNoThrow(n); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Uncounted(p); }

// Two images as large as an image may be, each refused for its digest, and
// two one byte larger: the check reads at most one of them at a time, into
// a buffer of its size, and none of the larger ones at all.
TEST(UpdateMemory, UsbKeyImagesCostAtMostOneImageAtATime) {
  TestSandbox sandbox{"update-memory"};
  sandbox.MakeFolders({"/mnt", "/dev"});
  FakeClock clock;
  PlatformStopSignal stop;
  TUpdateAgent agent(clock, stop);
  agent.softwareVersion = "1.2.3";
  agent.keys = {"5dee58ed37ccd0f5ac3d7d2e5f1cea73", "f4e3b4a9acc6eb7616bb71b1bf02b3ff"};
  const struct {
    const char* what;
    size_t size;
    size_t allowed;  // peak heap growth
  } cases[] = {
      {"refused for their digest", kMaxImageSize, kMaxImageSize + (1u << 20)},
      {"refused for their size", kMaxImageSize + 1, 1u << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* base : {"/mnt/brisvalk_1.3.0", "/mnt/brisvalrd_1.3.0"}) {
      // Sparse files: their bytes (zeros) cost the disk nothing.
      sandbox.Write(std::string(base) + ".bin", "");
      ASSERT_EQ(
          truncate(sandbox.Path(std::string(base) + ".bin").c_str(), static_cast<off_t>(c.size)),
          0);
      sandbox.Write(std::string(base) + ".md5sum", KeyedMD5Hex("other", 5, agent.keys));
    }
    agent.state = UpdateState::UPDATE_STATE_LOCAL;
    const size_t before = liveBytes.load();
    peakBytes = before;
    EXPECT_EQ(agent.Step(), UpdateState::UPDATE_STATE_FAILED);
    EXPECT_LE(peakBytes.load() - before, c.allowed);
    agent.ClearDownloads();
  }
}
