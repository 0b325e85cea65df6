#pragma once
// A controller link over a socket pair for the link-client tests: the
// client end is a real TMAEntClient (as the main object owns it), the peer
// end is read and written by the test, frame by frame.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/links/ControlFrame.h"
#include "framework/links/ControlFrameView.h"
#include "framework/links/ControlFrameWriter.h"
#include "framework/net/TMAEntClient.h"

class KernelLinkPair {
 public:
  KernelLinkPair() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::perror("socketpair");
    client.fd = sv[0];
    client.connected = 1;
    peer = sv[1];
    fcntl(peer, F_SETFL, O_NONBLOCK);
    FD_ZERO(&master);
  }
  ~KernelLinkPair() { close(peer); }

  // Every byte the client wrote since the last call.
  std::vector<uint8_t> Drain() {
    std::vector<uint8_t> out;
    uint8_t buf[8192];
    ssize_t n;
    while ((n = read(peer, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
  }

  // The whole frames the client wrote since the last call.
  std::vector<std::vector<uint8_t>> Frames() {
    const std::vector<uint8_t> bytes = Drain();
    std::vector<std::vector<uint8_t>> frames;
    size_t off = 0;
    while (off + ControlFrame::kHeaderSize <= bytes.size()) {
      const size_t size = ControlFrame::kHeaderSize + LoadU16LE(bytes.data() + off + 4);
      if (off + size > bytes.size()) break;
      frames.emplace_back(bytes.begin() + off, bytes.begin() + off + size);
      off += size;
    }
    return frames;
  }

  // "<command> a<A> b<B> len<payload>" of each frame written since the last call.
  std::vector<std::string> Trace() {
    std::vector<std::string> lines;
    for (const auto& f : Frames()) {
      char line[64];
      std::snprintf(line, sizeof line, "%02x a%x b%x len%u", f[2], f[0], f[1],
                    static_cast<unsigned>(f.size() - ControlFrame::kHeaderSize));
      lines.push_back(line);
    }
    return lines;
  }

  // The peer sends bytes; the client reads them in one chunk (as one pass
  // of the loop would) when they fit one read.
  void Send(const void* data, size_t n) {
    ssize_t w = write(peer, data, n);
    (void)w;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(client.fd, &ready);
    client.OnReadable(ready);
  }
  void Send(const std::vector<uint8_t>& bytes) { Send(bytes.data(), bytes.size()); }
  void Send(const ControlFrameWriter& frame) { Send(frame.Data(), frame.Size()); }

  static ControlFrameView View(const std::vector<uint8_t>& frame) {
    ControlFrameView v;
    v.header = ControlFrame::Decode(frame.data());
    v.bytes = frame.data();
    v.size = frame.size();
    return v;
  }

  TMAEntClient client;
  int peer = -1;
  fd_set master;
};
