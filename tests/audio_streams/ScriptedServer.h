#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// ScriptedServer: a loopback HTTP server for the stream client's tests. It
// accepts connections one after the other on a port of its own, reads each
// request up to its empty line, records it and writes what the script
// returns for it, then closes the connection (or, when asked, keeps it open
// until the test ends).
//
// Threading: its own accept thread; the recorded requests are read under a
// lock.
class ScriptedServer {
 public:
  // index: 0 for the first request. Returns the bytes to send.
  using Script = std::function<std::string(size_t index, const std::string& request)>;

  explicit ScriptedServer(Script s, bool keepOpen = false) : script(std::move(s)), keep(keepOpen) {
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listenFd, 16);
    socklen_t len = sizeof addr;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    thread = std::thread([this] { Run(); });
  }

  ~ScriptedServer() {
    stopping = true;
    shutdown(listenFd, SHUT_RDWR);
    close(listenFd);
    thread.join();
    for (int fd : openFds) {
      close(fd);
    }
  }

  uint16_t Port() const { return port; }

  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
  }

 private:
  void Run() {
    while (!stopping) {
      const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        return;
      }
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
          break;
        }
        request.append(buffer, static_cast<size_t>(n));
      }
      size_t index;
      {
        std::lock_guard<std::mutex> lock(mutex);
        index = requests.size();
        requests.push_back(request);
      }
      const std::string answer = script(index, request);
      size_t sent = 0;
      while (sent < answer.size()) {
        const ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
          break;
        }
        sent += static_cast<size_t>(n);
      }
      if (keep) {
        openFds.push_back(fd);
      } else {
        close(fd);
      }
    }
  }

  Script script;
  bool keep;
  int listenFd = -1;
  uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::thread thread;
  std::mutex mutex;
  std::vector<std::string> requests;
  std::vector<int> openFds;  // only touched by the accept thread until join
};
