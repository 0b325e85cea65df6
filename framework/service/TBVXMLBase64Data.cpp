/*
 * Owns one payload allocated with malloc and decodes base64 into it. SetBase64 makes a buffer as
 * long as the text, which is always enough because four characters give three bytes, then calls
 * DecodeBase64. DecodeBase64 gathers four sextets per group and writes three bytes. It stops at
 * padding, at the end of the input, or when the buffer is nearly full.
 */
#include "framework/service/TBVXMLBase64Data.h"

#include <cstdlib>
#include <cstring>

#include "framework/text/TMAString.h"

namespace {

constexpr int kSkipped = -1;
constexpr int kPadding = -2;

int SextetValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '.') return 0;
  if (c == '=') return kPadding;
  return kSkipped;
}

}  // namespace

TBVXMLBase64Data::TBVXMLBase64Data() : data(nullptr), size(0) {}

TBVXMLBase64Data::~TBVXMLBase64Data() { Clear(); }

void TBVXMLBase64Data::Clear() {
  // free of a null pointer does nothing, so Clear may run on an empty object or twice in a row.
  std::free(data);
  data = nullptr;
  size = 0;
}

void TBVXMLBase64Data::SetData(const void* bytes, unsigned n) {
  Clear();
  // Cleared first, so an empty or failed copy leaves no old payload behind.
  if (n == 0 || !bytes) return;
  data = static_cast<unsigned char*>(std::malloc(n));
  if (!data) return;
  std::memcpy(data, bytes, n);
  size = n;
}

void TBVXMLBase64Data::SetBase64(const TMAString& text) {
  Clear();
  int inLength = text.GetLength();
  if (inLength <= 0) return;
  // n characters decode to at most 3n/4 bytes, so inLength bytes always hold the result.
  data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(inLength)));
  if (!data) return;
  int written = inLength;
  // The status does not matter: whatever decoded before the end, the
  // padding or a full buffer is the payload.
  (void)DecodeBase64(text.GetString(), &inLength, reinterpret_cast<char*>(data), &written);
  // Nothing written, even after a good allocation, means the buffer is freed and the object stays
  // empty.
  if (written <= 0) {
    Clear();
    return;
  }
  size = static_cast<uint32_t>(written);
}

int TBVXMLBase64Data::DecodeBase64(const char* in, int* inLength, char* out, int* outCapacity) {
  if (!in || !inLength || !out || !outCapacity) return kBadArguments;
  const int length = *inLength;
  const int capacity = *outCapacity;
  int written = 0;
  int consumed = 0;
  int taken = 0;
  // Kept across groups: padding right after a group's first value takes
  // the second value of the previous group, as the device always has.
  int values[4] = {0, 0, 0, 0};
  int status = kInputEnded;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(out);

  for (int i = 0; i < length; ++i) {
    const int v = SextetValue(static_cast<unsigned char>(in[i]));
    if (v == kSkipped) {
      // Skipped characters count as consumed only between groups; those inside an unfinished group
      // do not.
      if (taken == 0) consumed = i + 1;
      continue;
    }
    if (v == kPadding) {
      // Padding at the start of a group ends the input: in "QUJD=" the "QUJD" gives three bytes,
      // then '=' comes with taken 0.
      if (taken == 0) {
        status = kInputEnded;
        break;
      }
      // With the buffer as long as the text this does not trigger: "QQ==" has capacity 4, and 0 +
      // 3 < 4, so it writes (16 << 2) | (16 >> 4) = 65.
      if (written + 3 >= capacity) {
        status = kOutputFull;
        break;
      }
      bytes[written++] = static_cast<unsigned char>((values[0] << 2) | (values[1] >> 4));
      // Two values give one byte and three values give two.
      if (taken == 3)
        bytes[written++] = static_cast<unsigned char>(((values[1] & 0x0F) << 4) | (values[2] >> 2));
      consumed = i + 1;
      status = kPaddingReached;
      break;
    }
    values[taken++] = v;
    if (taken < 4) continue;
    // The same margin as for padding: capacity 3 writes nothing, even when a whole group is there.
    if (written + 3 >= capacity) {
      status = kOutputFull;
      break;
    }
    bytes[written++] = static_cast<unsigned char>((values[0] << 2) | (values[1] >> 4));
    bytes[written++] = static_cast<unsigned char>(((values[1] & 0x0F) << 4) | (values[2] >> 2));
    // The four sextets hold 24 bits, which make three bytes.
    bytes[written++] = static_cast<unsigned char>(((values[2] & 0x03) << 6) | values[3]);
    taken = 0;
    consumed = i + 1;
  }
  *outCapacity = written;
  *inLength = consumed;
  // kInputEnded remains when the loop runs out of characters.
  return status;
}
