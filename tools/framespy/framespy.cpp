// framespy: a command-line spy for the links between the programs.
//
//   framespy [options] listen PORT    accept connections on 127.0.0.1:PORT
//   framespy [options] connect PORT   connect to 127.0.0.1:PORT
//
// It prints one line per whole ControlFrame received on any of its
// connections (module, command, arguments, length and an excerpt of the
// payload), however the bytes were split by TCP, and can send frames itself.
//
// Options:
//   --fixed            frames are always 6 bytes (update and power links)
//   --send SPEC        after connecting, send a frame (repeatable):
//                      MODULE,COMMAND,A,B[,PAYLOAD] with numbers in decimal or
//                      0x hex and PAYLOAD as hex:0011ab or text:abc (text gets
//                      no NUL unless written as hex)
//   --pieces N         write each sent frame in N pieces, 20 ms apart, so that
//                      the peer sees them in separate reads
//   --count N          exit after N frames were printed
//   --timeout S        exit after S seconds (default: run until interrupted)
//   --excerpt N        payload bytes shown (default 32)
//
// Exit status: 0 after --count frames or at the time limit, 1 when --count
// frames did not arrive within the time limit, 2 on usage or socket errors.
//
// Threading: one thread around one poll loop.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/links/ControlFrame.h"
#include "framework/links/ControlFrameView.h"
#include "framework/links/ControlFrameWriter.h"
#include "framework/links/ReceiveQueue.h"

namespace {

// Command-line settings: count -1 means no frame limit and timeout -1 means no time limit. The
// mode and port come from the two positional arguments.
struct Options {
  bool fixed = false;
  std::vector<std::string> sends;
  int pieces = 1;
  long count = -1;
  double timeout = -1;
  size_t excerpt = 32;
  std::string mode;
  int port = 0;
};

// OnStop sets this on SIGINT or SIGTERM, and the poll loop checks it at the top of each pass, so a
// signal ends the run after the current pass.
volatile sig_atomic_t stopRequested = 0;
void OnStop(int) { stopRequested = 1; }

int Usage() {
  std::fprintf(stderr,
               "usage: framespy [--fixed] [--send M,C,A,B[,hex:..|text:..]]... [--pieces N]\n"
               "                [--count N] [--timeout S] [--excerpt N] listen|connect PORT\n");
  return 2;
}

const char* ModuleName(uint8_t id) {
  switch (id) {
    case BV_IPC_MODULE_SHOW: return "SHOW";
    case BV_IPC_MODULE_AUDIO: return "AUDIO";
    case BV_IPC_MODULE_UPDATE: return "UPDATE";
    case BV_IPC_MODULE_CACHE: return "CACHE";
    case BV_IPC_MODULE_POWER: return "POWER";
    case BV_IPC_MODULE_UPNP: return "UPNP";
    default: return "?";
  }
}

// Accepts only text that strtol consumes entirely and a value in 0..max; base 0 lets a 0x prefix
// select hex. Empty text, trailing characters, negative numbers and out-of-range values return
// false and leave out unchanged.
bool ParseNumber(const std::string& text, long max, long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 0);
  if (errno || *end || v < 0 || v > max) return false;
  out = v;
  return true;
}

// MODULE,COMMAND,A,B[,PAYLOAD] into one frame.
bool BuildFrame(const std::string& text, std::vector<uint8_t>& frame) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits at no more than four commas, so the fifth field keeps its own commas:
  // "1,2,3,4,text:a,b" gives the numbers 1..4 and the payload "text:a,b". start becomes npos when
  // the text ends before a fifth field, which means no payload, and fewer than four fields is
  // refused.
  for (int i = 0; i < 4; ++i) {
    size_t comma = text.find(',', start);
    parts.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) {
      start = std::string::npos;
      break;
    }
    start = comma + 1;
  }
  if (parts.size() < 4) return false;
  long n[4];
  for (int i = 0; i < 4; ++i)
    if (!ParseNumber(parts[i], 255, n[i])) return false;
  ControlFrameWriter w(static_cast<uint8_t>(n[0]), static_cast<uint8_t>(n[1]),
                       static_cast<uint8_t>(n[2]), static_cast<uint8_t>(n[3]));
  // A trailing comma with nothing after it, as in "1,2,3,4,", leaves an empty payload that matches
  // neither prefix and is refused.
  if (start != std::string::npos) {
    const std::string payload = text.substr(start);
    if (payload.rfind("text:", 0) == 0) {
      // The text after the prefix goes in byte for byte, with no terminating NUL.
      w.Bytes(payload.data() + 5, payload.size() - 5);
    } else if (payload.rfind("hex:", 0) == 0) {
      const std::string hex = payload.substr(4);
      // Each byte needs two digits, so an odd count such as hex:abc is refused; each pair is
      // parsed as 0xNN through ParseNumber.
      if (hex.size() % 2) return false;
      for (size_t i = 0; i < hex.size(); i += 2) {
        long b;
        if (!ParseNumber("0x" + hex.substr(i, 2), 255, b)) return false;
        w.U8(static_cast<uint8_t>(b));
      }
    } else {
      return false;
    }
  }
  if (!w.Ok()) return false;
  frame.assign(w.Data(), w.Data() + w.Size());
  return true;
}

void PrintFrame(int conn, const ControlFrameView& f, bool fixed, size_t excerpt) {
  std::string hex;
  std::string text;
  // No more than excerpt payload bytes are shown. The hex and text columns cover the same bytes,
  // and "..." follows both when the payload is longer.
  const size_t shown = f.PayloadLength() < excerpt ? f.PayloadLength() : excerpt;
  for (size_t i = 0; i < shown; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", f.Payload()[i]);
    hex += b;
    const unsigned char c = f.Payload()[i];
    // Only printable ASCII other than the quote and backslash is shown literally, which keeps the
    // text column inside its quotes; every other byte becomes a dot.
    text += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '.';
  }
  const char* more = shown < f.PayloadLength() ? "..." : "";
  if (fixed) {
    // The length field means nothing on these links: show its raw bytes.
    std::printf("frame conn=%d module=%u(%s) cmd=0x%02x a=%u b=%u bytes45=%02x%02x\n", conn,
                f.Module(), ModuleName(f.Module()), f.Command(), f.ArgA(), f.ArgB(), f.bytes[4],
                f.bytes[5]);
  } else {
    std::printf("frame conn=%d module=%u(%s) cmd=0x%02x a=%u b=%u len=%zu hex=%s%s text=\"%s%s\"\n",
                conn, f.Module(), ModuleName(f.Module()), f.Command(), f.ArgA(), f.ArgB(),
                f.PayloadLength(), hex.c_str(), more, text.c_str(), more);
  }
  std::fflush(stdout);
}

// Loops until all n bytes are out, since send may accept fewer. EINTR retries, while an error or a
// zero return fails. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool SendFrames(int fd, const std::vector<std::vector<uint8_t>>& frames, int pieces) {
  for (const auto& frame : frames) {
    size_t at = 0;
    for (int i = 0; i < pieces; ++i) {
      // Piece i ends at size*(i+1)/pieces, and the last piece ends at the frame's end, so a
      // 10-byte frame in 3 pieces goes out as bytes 0-3, 3-6 and 6-10.
      size_t end =
          (i == pieces - 1) ? frame.size() : frame.size() * static_cast<size_t>(i + 1) / pieces;
      // When pieces exceed the frame's size, some pieces are empty and skip the write, but the 20
      // ms pause between pieces still happens. No pause follows a frame's last piece.
      if (end > at && !WriteAll(fd, frame.data() + at, end - at)) return false;
      at = end;
      if (i + 1 < pieces) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return true;
}

}  // namespace

// Options must come before the mode. Parsing stops at the first argument that is no known option,
// and exactly two arguments, mode and port, must remain.
int main(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    long n;
    if (a == "--fixed") {
      o.fixed = true;
    } else if (a == "--send") {
      if (!next(v)) return Usage();
      o.sends.push_back(v);
    } else if (a == "--pieces") {
      if (!next(v) || !ParseNumber(v, 65535, n) || n < 1) return Usage();
      o.pieces = static_cast<int>(n);
    } else if (a == "--count") {
      // --count 0 is accepted; the loop then exits before printing anything, with status 0.
      if (!next(v) || !ParseNumber(v, 1L << 30, n)) return Usage();
      o.count = n;
    } else if (a == "--timeout") {
      if (!next(v)) return Usage();
      // atof does no checking: text that is no number gives 0, which ends the run on the first
      // pass. A negative value means no limit.
      o.timeout = std::atof(v.c_str());
    } else if (a == "--excerpt") {
      if (!next(v) || !ParseNumber(v, 65535, n)) return Usage();
      o.excerpt = static_cast<size_t>(n);
    } else {
      break;
    }
  }
  if (argc - i != 2) return Usage();
  o.mode = argv[i];
  long port;
  if ((o.mode != "listen" && o.mode != "connect") || !ParseNumber(argv[i + 1], 65535, port))
    return Usage();
  o.port = static_cast<int>(port);

  // Every --send spec is built before any socket is opened, so a bad one exits with status 2
  // before touching the network.
  std::vector<std::vector<uint8_t>> frames;
  for (const std::string& text : o.sends) {
    std::vector<uint8_t> f;
    if (!BuildFrame(text, f)) {
      std::fprintf(stderr, "framespy: bad frame \"%s\"\n", text.c_str());
      return 2;
    }
    frames.push_back(f);
  }

  // sa_flags stays zero, so there is no SA_RESTART: a signal interrupts poll and the loop rechecks
  // stopRequested at once.
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(o.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  int listenFd = -1;
  // Both maps are keyed by socket fd and hold the same keys. Connection numbers start at 1 and are
  // not reused within a run.
  std::map<int, int> connNumber;  // fd -> connection number
  std::map<int, std::unique_ptr<ReceiveQueue>> queues;
  int nextConn = 1;

  if (o.mode == "listen") {
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd, 8) != 0) {
      std::fprintf(stderr, "framespy: cannot listen on 127.0.0.1:%d: %s\n", o.port,
                   std::strerror(errno));
      return 2;
    }
    std::printf("listening port=%d\n", o.port);
    std::fflush(stdout);
  } else {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      std::fprintf(stderr, "framespy: cannot connect to 127.0.0.1:%d: %s\n", o.port,
                   std::strerror(errno));
      return 2;
    }
    // Connect mode has a single connection, numbered 1, and sends its frames right after
    // connecting, before anything is read.
    connNumber[fd] = nextConn++;
    queues[fd] = std::make_unique<ReceiveQueue>();
    std::printf("connected conn=%d port=%d\n", connNumber[fd], o.port);
    std::fflush(stdout);
    if (!SendFrames(fd, frames, o.pieces)) {
      std::fprintf(stderr, "framespy: write failed: %s\n", std::strerror(errno));
      return 2;
    }
  }

  const auto start = std::chrono::steady_clock::now();
  long printed = 0;
  // Runs until a signal, until count frames are printed, until the time limit, or, in connect
  // mode, until the peer closes.
  while (!stopRequested && (o.count < 0 || printed < o.count)) {
    int waitMs = 200;
    if (o.timeout >= 0) {
      const double left =
          o.timeout -
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (left <= 0) break;
      // The wait is 200 ms, shortened to just past the remaining time: with 0.05 s left it waits
      // 51 ms.
      if (left * 1000 < waitMs) waitMs = static_cast<int>(left * 1000) + 1;
    }
    // The poll set is rebuilt on each pass because connections are accepted and closed inside the
    // loop. The fds vector is a separate copy, so erasing from the maps below does not disturb
    // this iteration.
    std::vector<pollfd> fds;
    if (listenFd >= 0) fds.push_back({listenFd, POLLIN, 0});
    for (const auto& c : connNumber) fds.push_back({c.first, POLLIN, 0});
    if (o.mode == "connect" && connNumber.empty()) break;  // the peer hung up
    if (poll(fds.data(), fds.size(), waitMs) <= 0) continue;
    for (const pollfd& p : fds) {
      // POLLHUP and POLLERR also lead to read, and its zero or negative return closes the
      // connection.
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (p.fd == listenFd) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        connNumber[fd] = nextConn++;
        queues[fd] = std::make_unique<ReceiveQueue>();
        std::printf("accepted conn=%d\n", connNumber[fd]);
        std::fflush(stdout);
        // Each accepted connection gets the same --send frames. A failed write is only reported,
        // and the connection stays open.
        if (!SendFrames(fd, frames, o.pieces))
          std::fprintf(stderr, "framespy: write failed: %s\n", std::strerror(errno));
        continue;
      }
      uint8_t buf[16384];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ReceiveQueue& q = *queues[p.fd];
        // left is the number of buffered bytes that never formed a whole frame.
        std::printf("closed conn=%d left=%u\n", connNumber[p.fd], q.Length());
        std::fflush(stdout);
        close(p.fd);
        connNumber.erase(p.fd);
        queues.erase(p.fd);
        continue;
      }
      ReceiveQueue& q = *queues[p.fd];
      // The connection's queue keeps partial frames across reads, so a frame that TCP split is
      // printed once its last byte arrives.
      q.Append(buf, static_cast<int>(n));
      const int conn = connNumber[p.fd];
      auto print = [&](const ControlFrameView& f) {
        // The count is checked per frame. When one read completes more frames than the count still
        // allows, the surplus is drained but not printed.
        if (o.count >= 0 && printed >= o.count) return;
        PrintFrame(conn, f, o.fixed, o.excerpt);
        ++printed;
      };
      if (o.fixed)
        q.DrainFixedFrames(print);
      else
        q.DrainFrames(print);
    }
  }
  for (const auto& c : connNumber) close(c.first);
  if (listenFd >= 0) close(listenFd);
  // Status 1 only when a count was asked for and not reached, whether the loop ended by time
  // limit, signal or hang-up; otherwise 0.
  return (o.count >= 0 && printed < o.count) ? 1 : 0;
}
