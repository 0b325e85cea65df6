/*
 * Routes stream bytes to the sink by the stream kind set in Start. Plain bytes pass straight
 * through. ICY streams go through the ICY parser, which splits audio from titles, and
 * MMS-over-HTTP streams go through the chunk parser, whose header, data and change chunks become
 * sink calls. Start must come before Put for each stream, since it resets the parser the mode
 * uses.
 */
#include "audio/streams/TBrisvalAudioStreamDemux.h"

TBrisvalAudioStreamDemux::TBrisvalAudioStreamDemux(TBrisvalAudioStreamSink& target)
    : sink(target) {}

void TBrisvalAudioStreamDemux::Start(uint8_t kind, int metaInt) {
  if (kind == 1) {
    mode = Mode::Icy;
    icy.Start(metaInt);
  } else if (kind == 2) {
    mode = Mode::MmsOverHttp;
    mmsh.Reset();
  } else {
    mode = Mode::Plain;
  }
}

void TBrisvalAudioStreamDemux::Put(const uint8_t* data, size_t len) {
  if (mode == Mode::Plain) {
    if (len > 0) {
      sink.WriteAudio(data, len);
    }
    return;
  }
  while (len > 0) {
    if (mode == Mode::Icy) {
      const TBrisvalAudioIcyParser::Result r = icy.Parse(data, len);
      if (r.event == TBrisvalAudioIcyParser::Event::Audio) {
        sink.WriteAudio(data, r.consumed);
      } else if (r.event == TBrisvalAudioIcyParser::Event::Title) {
        sink.OnTitle(icy.Title(), icy.TitleLength());
      }
      data += r.consumed;
      len -= r.consumed;
      continue;
    }
    const TBrisvalAudioMmshParser::Result r = mmsh.Parse(data, len);
    data += r.consumed;
    len -= r.consumed;
    // The end chunk stops the stream; bytes after it in this call are not passed on.
    if (r.event == TBrisvalAudioMmshParser::Event::End) {
      sink.OnStreamEnd();
      return;
    }
    if (r.event != TBrisvalAudioMmshParser::Event::Chunk) {
      continue;
    }
    switch (mmsh.ChunkType()) {
      case TBrisvalAudioMmshParser::kTypeHeader:
        sink.WriteAudio(mmsh.Body(), mmsh.BodyLength());
        // The sink's answer to the ASF header sets the packet size that later data chunks are
        // padded to with zeros.
        mmsh.SetPacketSize(sink.OnAsfHeader(mmsh.Body(), mmsh.BodyLength()));
        break;
      case TBrisvalAudioMmshParser::kTypeData:
        sink.WriteAudio(mmsh.Body(), mmsh.BodyLength());
        if (mmsh.Padding() > 0) {
          sink.WriteZeros(mmsh.Padding());
        }
        break;
      case TBrisvalAudioMmshParser::kTypeChange: sink.OnStreamChange(); break;
      default: break;  // other chunk types carry nothing for the player
    }
  }
}
