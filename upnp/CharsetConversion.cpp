/*
 * Decodes UTF-8 into 16-bit codes, then keeps each code's low byte; the pointer form bounds every
 * write by the caller's output length, and the string form sizes that buffer from the input.
 */
#include "upnp/CharsetConversion.h"

#include <vector>

int Utf8ToUcs2(const char* text, int length, uint16_t* codes, int capacity, int* decoded) {
  const auto* b = reinterpret_cast<const uint8_t*>(text);
  int count = 0;
  int i = 0;
  bool cut = false;
  while (i < length && count < capacity) {
    const uint8_t lead = b[i];
    if (lead >= 0xE0) {
      if (length - i < 3) {
        cut = true;
        break;
      }
      // Three-byte form: four bits from the lead and six from each following byte; every lead of
      // 0xE0 and above takes this path.
      codes[count++] = static_cast<uint16_t>(((lead & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) |
                                             (b[i + 2] & 0x3F));
      i += 3;
    } else if (lead >= 0xC0) {
      if (length - i < 2) {
        cut = true;
        break;
      }
      // "é" as C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, its Latin-1 byte.
      codes[count++] = static_cast<uint16_t>(((lead & 0x1F) << 6) | (b[i + 1] & 0x3F));
      i += 2;
    } else {
      codes[count++] = lead;
      ++i;
    }
  }
  if (decoded) *decoded = count;
  return cut ? -1 : count;
}

int Ucs2ToLatin1(const uint16_t* codes, int count, char* output, int outputLength) {
  if (outputLength < count) return 0;
  bool narrowed = false;
  for (int i = 0; i < count; ++i) {
    if (codes[i] > 0xFF) narrowed = true;
    output[i] = static_cast<char>(codes[i] & 0xFF);
  }
  return narrowed ? -1 : count;
}

int Utf8ToLatin1(const char* text, int length, char* output, int outputLength) {
  if (outputLength < 0) return -1;
  if (length < 0) length = 0;
  // Each code uses at least one byte, so length codes always suffice and capacity never stops the
  // decoding early.
  std::vector<uint16_t> codes(static_cast<size_t>(length) + 3);
  int decoded = 0;
  const int whole =
      Utf8ToUcs2(text, length, codes.data(), static_cast<int>(codes.size()), &decoded);
  // Only the characters decoded before a cut are reliable; never write more
  // than the output holds.
  const int count = decoded < outputLength ? decoded : outputLength;
  const int converted = Ucs2ToLatin1(codes.data(), count, output, outputLength);
  // Writes at index count, which can equal outputLength, hence the extra byte the caller must
  // provide.
  output[count] = '\0';
  return (whole < 0 || converted < 0) ? -1 : count;
}

std::string Utf8ToLatin1(const std::string& text) {
  std::vector<char> out(text.size() + 3);
  Utf8ToLatin1(text.data(), static_cast<int>(text.size()), out.data(),
               static_cast<int>(text.size()));
  // The result ends at the first zero byte written.
  return std::string(out.data());
}
