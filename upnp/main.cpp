// BrisvalUPnP: the UPnP media program. No arguments; runs until SIGTERM or
// SIGINT.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/PlatformStart.h"
#include "platform/PlatformStopSignals.h"
#include "platform/SystemClock.h"
#include "upnp/TBrisvalUPnP.h"

namespace {

constexpr std::chrono::seconds kStopLimit{5};

void PrintStopLine() {
  std::printf("\n\n\n*******Arr\xEAt Brisval UPnP*****\n\n");
  std::fflush(stdout);
}

}  // namespace

int main() {
  if (!PlatformStart("BrisvalUPnP")) return 1;
  // One line at a time, also into a log file: the library's threads print
  // too, and a line must not wait for a buffer to fill.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("[BrisvalUPnP] v3.1.2 " __DATE__ "\n");
  std::fflush(stdout);
  PlatformStopSignal& stop = PlatformCatchStopSignals();
  SystemClock clock;
  {
    TBrisvalUPnP upnp(clock, stop, TBrisvalUPnP::ProgramOptions());
    upnp.Run();
    // The library's shutdown waits for its HTTP exchanges, and a media
    // server that leaves one hanging would hold it for the library's 30-s
    // time-out: the stop is given a few seconds, then the program ends
    // anyway (the kernel closes what the library still holds).
    std::mutex m;
    std::condition_variable cv;
    bool stopped = false;
    std::thread stopper([&] {
      upnp.StopUPnP();
      std::lock_guard<std::mutex> lock(m);
      stopped = true;
      cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, kStopLimit, [&] { return stopped; })) {
      std::printf("[BrisvalUPnP] the UPnP stack did not stop in time\n");
      PrintStopLine();
      std::_Exit(0);
    }
    lock.unlock();
    stopper.join();
  }
  PrintStopLine();
  return 0;
}
