#include <gtest/gtest.h>

#include <string>

#include "audio/streams/TBrisvalAudioStreamDemux.h"

namespace {

// Writes every event into one text, so order is checked with the content.
class Sink : public TBrisvalAudioStreamSink {
 public:
  void WriteAudio(const uint8_t* data, size_t len) override {
    log.append(reinterpret_cast<const char*>(data), len);
  }
  void WriteZeros(size_t len) override { log += "<" + std::to_string(len) + " zeros>"; }
  void OnTitle(const char* text, size_t len) override {
    log += "<title " + std::string(text, len) + ">";
  }
  uint32_t OnAsfHeader(const uint8_t* data, size_t len) override {
    log += "<asf " + std::string(reinterpret_cast<const char*>(data), len) + ">";
    return 8;
  }
  void OnStreamChange() override { log += "<change>"; }
  void OnStreamEnd() override { log += "<end>"; }
  std::string log;
};

std::string Framed(char letter, const std::string& body) {
  const size_t length = body.size() + 8;
  std::string s = "$";
  s += letter;
  s += static_cast<char>(length & 0xFF);
  s += static_cast<char>(length >> 8);
  s += std::string(6, '\0');
  s += static_cast<char>(length & 0xFF);
  s += static_cast<char>(length >> 8);
  return s + body;
}

void PutInPieces(TBrisvalAudioStreamDemux& demux, const std::string& input, size_t piece) {
  for (size_t pos = 0; pos < input.size(); pos += piece) {
    const std::string part = input.substr(pos, piece);
    demux.Put(reinterpret_cast<const uint8_t*>(part.data()), part.size());
  }
}

TEST(StreamDemux, EachKindInPiecesOfEverySize) {
  std::string icyTitle = "StreamTitle='Song';";
  icyTitle.resize(32, '\0');
  const std::string icy =
      "abcd" + std::string(1, '\x02') + icyTitle + "efgh" + std::string(1, '\0') + "ij";
  const std::string mmsh = Framed('H', "HDR") + Framed('D', "12345") + Framed('D', "12345678") +
                           std::string("$C\0\0", 4) + Framed('D', "x") + std::string("$E\0\0", 4) +
                           "junk";
  for (size_t piece = 1; piece <= mmsh.size(); ++piece) {
    Sink sink;
    TBrisvalAudioStreamDemux demux(sink);
    demux.Start(1, 4);
    PutInPieces(demux, icy, piece);
    EXPECT_EQ(sink.log, "abcd<title Song>efghij") << piece;

    sink.log.clear();
    demux.Start(2, -1);
    PutInPieces(demux, mmsh, piece);
    EXPECT_EQ(sink.log, "HDR<asf HDR>12345<3 zeros>12345678<change>x<7 zeros><end>") << piece;

    sink.log.clear();
    demux.Start(0, 8192);
    PutInPieces(demux, icy, piece);
    EXPECT_EQ(sink.log, icy) << piece;
  }
}

}  // namespace
