#pragma once
// AudioFormatTraits: what the engine knows of each format it ships a
// demuxer for, in one table: the demuxer's name, the family word of the
// codec text, how a file of it is sought, whether its stream is paced,
// what header it holds before its samples, the file name that hints it and
// how its frames are found. Every decision that depends on the format reads
// its row; a demuxer without a row is not shipped. The row is found once,
// from FFmpeg's name of the demuxer that opened the stream, and kept.
//
// Threading: constant data.

#include <cstdint>

// How a file of a format reaches a place in it. Frames that carry their
// own sync word (MP3, ADTS AAC) may be asked for from any byte: the stream
// starts again there and the demuxer finds the next frame. A container's
// open demuxer seeks by its own index or header (an MP4's index, a WAV's
// block size, an ASF header's packets) and its input moves to the byte it
// names. Other formats are not sought.
enum class FormatSeek : uint8_t { kByteOffset, kInDemuxer, kNone };

// The header a format has before its samples, which an open must read
// whole: none, an ASF header (its size in the header), an MP4's index
// when it comes first (its size in its box).
enum class FormatHeader : uint8_t { kNone, kAsf, kMp4 };

struct AudioFormatTraits {
  const char* demuxer;  // FFmpeg's name of the demuxer
  const char* family;   // the codec text's family word
  FormatSeek seek;
  // Read in big pieces by its demuxer: the stream is not paced to the
  // ring's rate.
  bool unpaced;
  FormatHeader header;
  // MPEG audio whose frames borrow bits from the frames before them (the
  // bit reservoir): the first frames after a cut cannot be decoded and
  // come out silent, so a seek starts a little earlier and plays from its
  // target.
  bool reservoir;
  // The file name's ending that names the format when probing finds none
  // (null: no name hints it).
  const char* extension;
  // Its frames are ADTS frames: a stream asked for from inside the file
  // starts with the rest of a frame, in which a sync word may start none.
  bool adts;
  // The decoders whose names begin so tell this family in any container
  // (MP3 in a WAV is MP3); null: the container's family stands.
  const char* codecPrefix;
  // The format tried when probing finds none and the name hints none.
  bool fallback;

  // How far before its target a seek of a format with a bit reservoir
  // starts: a few frames more than the reservoir reaches back.
  static constexpr int64_t kReservoirPrerollMs = 300;
  int64_t PrerollMs() const { return reservoir ? kReservoirPrerollMs : 0; }

  // The row of a demuxer by its name; null for one the engine does not ship.
  static const AudioFormatTraits* Of(const char* demuxerName);
  // The format to try for a file when probing finds none: the one its
  // name's ending hints, else the fallback.
  static const AudioFormatTraits& Hinted(const char* path);
  // The codec text's family word for a decoder in a container (null: not
  // known): the decoder's own family where it tells one, else the
  // container's, else the decoder's name.
  static const char* FamilyOf(const char* codecName, const AudioFormatTraits* container);
  // How a file of a format is sought (kNone without a row).
  static FormatSeek SeekOf(const AudioFormatTraits* format);
};
