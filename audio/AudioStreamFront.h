#pragma once
// What the first bytes of a stream, or of a stream asked for from inside a
// file, say about where its audio begins: the size of an ID3v2 tag in
// front of it, and the first true frame of an ADTS AAC stream.
//
// Threading: pure functions over caller-owned bytes.

#include <cstdint>

namespace AudioStreamFront {

// Bytes an ID3v2 tag's header needs before its size is known.
constexpr int kId3HeaderSize = 10;

// The size of the ID3v2 tag at the start of bytes (its header, body and
// footer), or 0 when they do not begin with one.
int64_t Id3TagSize(const uint8_t* bytes, int n);

// The offset of the first ADTS frame in bytes that is followed by further
// frames of the same stream (sampling rate, channels, profile): a sync word
// that the data of a frame happens to hold is no frame start, and its
// frame length rarely leads to two more headers of the same stream. -1
// when no such frame starts within bytes.
int FirstAdtsFrame(const uint8_t* bytes, int n);

// Where an MP4 whose index (its moov box) comes before its samples has read
// all of that index: the end of the moov box, as the boxes at the start of
// bytes give it. 0 when bytes do not show it (its index comes last, or
// lies beyond them).
int64_t Mp4IndexEnd(const uint8_t* bytes, int n);

// Whether an MP4 whose index (moov box) lies within bytes is fragmented
// (its index holds an mvex box): its samples and their times lie in the
// fragments that follow, not in the index.
bool Mp4Fragmented(const uint8_t* bytes, int n);

}  // namespace AudioStreamFront
