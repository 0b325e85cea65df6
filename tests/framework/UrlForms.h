#pragma once
// URL forms as a control point or a play command may give them, with what
// the renderer's check decides and where the audio engine would connect.
// The renderer's test and the engine's test both read this one table, so a
// URL the check lets through always leads the engine to the host the check
// looked at.

#include <cstdint>

namespace UrlForms {

enum class Engine : uint8_t { Connects, Unsupported, CannotSplit };

struct Form {
  const char* url;
  bool rendererAccepts;
  Engine engine;
  const char* host;  // where the engine connects (Connects only)
  uint16_t port;
};

inline constexpr Form kForms[] = {
    {"http://192.168.1.20:8200/MediaItems/12.mp3", true, Engine::Connects, "192.168.1.20", 8200},
    {"HTTP://radio.example.com/stream", true, Engine::Connects, "radio.example.com", 80},
    {"mms://media.example.com/live", true, Engine::Connects, "media.example.com", 1755},
    {"rtsp://10.0.0.5:554/a.rm", true, Engine::Connects, "10.0.0.5", 554},
    {"rtsp://10.0.0.5/a.rm", true, Engine::Connects, "10.0.0.5", 554},
    {"http://radio.example/a:8000/x", true, Engine::Connects, "radio.example", 80},
    {"http://radio.example/live?x=1:2", true, Engine::Connects, "radio.example", 80},
    {"https://radio.example/s", false, Engine::Connects, "radio.example", 80},
    {"mmsh://media.example/x", false, Engine::Connects, "media.example", 1755},
    {"radio.example:8000/live", false, Engine::Connects, "radio.example", 8000},
    // Credentials: the host after the '@' is not where an older reading
    // connected; both sides refuse them.
    {"http://user:pw@radio.example.com/s", false, Engine::CannotSplit, "", 0},
    {"http://127.0.0.1:8091@evil.example/x.mp3", false, Engine::CannotSplit, "", 0},
    {"http://127.0.0.1:2000@evil.example/", false, Engine::CannotSplit, "", 0},
    {"http://127.0.0.1:8091\\@evil.example/x.mp3", false, Engine::CannotSplit, "", 0},
    {"mms://127.0.0.1:8091@evil.example/x", false, Engine::CannotSplit, "", 0},
    {"rtsp://127.0.0.1:2001@evil.example/x", false, Engine::CannotSplit, "", 0},
    {"http://a@b@evil.example/", false, Engine::CannotSplit, "", 0},
    // Loopback and unspecified in every spelling.
    {"http://127.0.0.1:2001/", false, Engine::Connects, "127.0.0.1", 2001},
    {"http://127.1/", false, Engine::Connects, "127.1", 80},
    {"http://2130706433/", false, Engine::Connects, "2130706433", 80},
    {"http://0x7f.1/", false, Engine::Connects, "0x7f.1", 80},
    {"http://0.0.0.0:2005/", false, Engine::Connects, "0.0.0.0", 2005},
    {"http://localhost/", false, Engine::Connects, "localhost", 80},
    {"http://LOCALHOST./", false, Engine::Connects, "LOCALHOST.", 80},
    {"http://a.localhost/", false, Engine::Connects, "a.localhost", 80},
    {"http://[::1]:2001/", false, Engine::Connects, "::1", 2001},
    {"http://[::ffff:127.0.0.1]/", false, Engine::Connects, "::ffff:127.0.0.1", 80},
    {"http://[2001:db8::1]:8080/x", true, Engine::Connects, "2001:db8::1", 8080},
    // Ports.
    {"http://radio.example:0/", false, Engine::CannotSplit, "", 0},
    {"http://radio.example:65536/", false, Engine::CannotSplit, "", 0},
    {"http://radio.example:80x/", false, Engine::CannotSplit, "", 0},
    {"http://radio.example:/", false, Engine::CannotSplit, "", 0},
    {"http://radio.example:+80/", false, Engine::CannotSplit, "", 0},
    // Malformed or foreign.
    {"file:///etc/passwd", false, Engine::Unsupported, "", 0},
    {"ftp://host/x", false, Engine::Unsupported, "", 0},
    {"/local/path.mp3", false, Engine::CannotSplit, "", 0},
    {"http:///nohost", false, Engine::CannotSplit, "", 0},
    {"http://radio.example", true, Engine::CannotSplit, "", 0},
    {"http://radio.example?x=/y", true, Engine::CannotSplit, "", 0},
    {"http://host/a b", false, Engine::Connects, "host", 80},
    {"http://host/a\r\nX-Injected: 1", false, Engine::CannotSplit, "", 0},
    {"http://ho st/a", false, Engine::CannotSplit, "", 0},
    {"http://h%6fst/a", false, Engine::CannotSplit, "", 0},
    {"http://radio.example/cover.JPG", true, Engine::Unsupported, "", 0},
    {"//radio.example:80/x", false, Engine::CannotSplit, "", 0},
};

}  // namespace UrlForms
