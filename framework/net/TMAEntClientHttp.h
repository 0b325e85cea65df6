#pragma once

#include <cstdint>

#include "framework/net/TMAEntClient.h"
#include "framework/text/TMAString.h"

// TMAEntClientHttp: the HTTP/1.0 client. It writes one GET or POST request,
// splits the answer into `header` (status line and fields up to and
// including the empty line) and its content, and hands the content bytes to
// the listener's OnReceive as they arrive: once with the content that came
// with the end of the header (also when there is none: length 0), then with
// every further chunk.
//
// Asynchronous use: Get or Post, then serve the socket from the owner's loop
// like any client. Synchronous use: GetSync or PostSync wait in a private
// select on this socket only (the program's other sockets are not served
// meanwhile) until the server has closed the connection or the time limit
// has passed; on a time-out the connection is left open and what arrived
// stays in `header` and `content`.
//
// End of an answer: when the header gives a Content-Length, the client
// closes the connection itself once that many content bytes arrived, and an
// answer that ends with fewer is incomplete (the synchronous calls then
// fail). Without a Content-Length, the client closes the connection once the
// kept content holds an empty line (CR LF CR LF), for servers that keep the
// connection open after the answer; otherwise the answer ends when the
// server closes.
//
// A host or path holding a blank, CR, LF or any other control byte is
// refused (nothing is sent): it would let its text add lines to the request.
// extraHeaders are complete lines made by the caller and sent unchanged.
//
// Threading: one thread (the loop's) uses an object; one request at a time.
class TMAEntClientHttp : public TMAEntClient {
 public:
  static constexpr int kGetSyncSeconds = 10;

  TMAEntClientHttp();
  ~TMAEntClientHttp() override;

  void OnData(const char* data, uint16_t len) override;

  // True when the whole request was written.
  [[nodiscard]] bool Get(const TMAString& host, const TMAString& address, uint16_t port,
                         const TMAString& path, const TMAString& extraHeaders);
  [[nodiscard]] bool Post(const TMAString& host, const TMAString& address, uint16_t port,
                          const TMAString& path, const TMAString& body,
                          const TMAString& extraHeaders);
  // True when the whole answer arrived and the server closed within 10 s.
  [[nodiscard]] bool GetSync(const TMAString& host, const TMAString& address, uint16_t port,
                             const TMAString& path, const TMAString& extraHeaders);
  // The same for a POST, within the given seconds.
  [[nodiscard]] bool PostSync(const TMAString& host, const TMAString& address, uint16_t port,
                              const TMAString& path, uint16_t seconds, const TMAString& body,
                              const TMAString& extraHeaders);

  // The three digits after the first blank of the status line (an "ICY"
  // status line counts like an "HTTP/1.0" one); def when absent.
  int GetStatus(int def) const;
  // The value of the field whose name (any case) begins a header line,
  // after its colon and blanks, up to the line's end; def when absent.
  TMAString GetHeader(const TMAString& name, const TMAString& def) const;
  // The number that begins GetHeader's value after blanks and a sign, as
  // atoi reads it but without overflow: a value past the int range is held
  // at INT_MAX (INT_MIN); a value that is not a number gives 0; def when
  // absent.
  int GetHeaderInt(const TMAString& name, int def) const;

  uint8_t headerDone;
  // 1: content bytes are also collected in `content`; 0: they only go to
  // the listener (a download written straight to a file).
  uint8_t keepContent;
  TMAString header;
  TMAString content;

 private:
  bool Request(const TMAString& address, uint16_t port, const TMAString& request);
  bool WaitForAnswer(int seconds);
  // Content bytes the answer announces: 0 for the statuses that never
  // carry content, the Content-Length when valid, -1 when not known.
  long long ExpectedContentLength() const;
  void CheckEnd();

  long long contentBytes_ = 0;  // content bytes received, kept or not
  long long expected_ = -1;     // ExpectedContentLength, once the header is done
  int contentScanFrom_ = 0;     // where the empty-line search goes on
};
