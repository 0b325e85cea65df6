/*
 * Builds a five-section biquad cascade sized for blocks up to a fixed length, then filters 16-bit
 * blocks in place with the coefficient set of one sample-rate class. Create checks the length,
 * allocates without exceptions, builds the cascade and selects the default class. SetRate clears
 * the cascade's state before loading a new set. Run checks each block against the creation length
 * before handing it to the cascade.
 */
#include "audio/dsp/ToneFilter.h"

#include <new>

namespace {

// Shorthand that keeps each table row on one line; its arguments follow the column order b0, b1,
// b2, -a1, -a2.
constexpr BiquadSection S(int16_t b0, int16_t b1, int16_t b2, int16_t negA1, int16_t negA2) {
  return BiquadSection::Pack(b0, b1, b2, negA1, negA2);
}

// Q14 coefficients per sample-rate class: a first section at about 0.42
// gain, three identical wide band-passes, and a notch-like section.
// Columns: b0, b1, b2, -a1, -a2.
constexpr BiquadSection kToneCoefficients[ToneFilter::kRateClasses][ToneFilter::kSections] = {
    {S(7621, 0, -7622, -986, 15373), S(15719, 0, -15720, -986, 15373),
     S(15719, 0, -15720, -986, 15373), S(15719, 0, -15720, -986, 15373),
     S(14654, 11066, 11510, -11178, -10046)},
    {S(7660, 0, -7660, -605, 15532), S(15798, 0, -15799, -605, 15532),
     S(15798, 0, -15799, -605, 15532), S(15798, 0, -15799, -605, 15532),
     S(14535, -2925, 11151, 2955, -9563)},
    {S(7257, 0, -7257, -500, 15870), S(15965, 0, -15966, -500, 15870),
     S(15965, 0, -15966, -500, 15870), S(15965, 0, -15966, -500, 15870),
     S(14743, -14246, 11776, 14389, -10405)},
    {S(7288, 0, -7289, -365, 16009), S(16034, 0, -16035, -365, 16009),
     S(16034, 0, -16035, -365, 16009), S(16034, 0, -16035, -365, 16009),
     S(15008, -20584, 12573, 20791, -11477)},
    {S(7152, 0, -7152, -252, 16124), S(16091, 0, -16092, -252, 16124),
     S(16091, 0, -16092, -252, 16124), S(16091, 0, -16092, -252, 16124),
     S(15306, -25228, 13470, 25482, -12684)},
    {S(5968, 0, -5969, 4022, 12037), S(14068, 0, -14069, 4022, 12037),
     S(14068, 0, -14069, 4022, 12037), S(14068, 0, -14069, 4022, 12037),
     S(15522, -27702, 14122, 27980, -13562)},
    {S(5403, 0, -5403, 6769, 9345), S(12735, 0, -12736, 6769, 9345),
     S(12735, 0, -12736, 6769, 9345), S(12735, 0, -12736, 6769, 9345),
     S(15572, -28192, 14273, 28475, -13764)},
};

}  // namespace

// Null for a class outside 0..6, such as the -1 that RateClass gives for 96,000 Hz.
const BiquadSection* ToneFilter::Coefficients(int rateClass) {
  if (rateClass < 0 || rateClass >= kRateClasses) return nullptr;
  return kToneCoefficients[rateClass];
}

std::unique_ptr<ToneFilter> ToneFilter::Create(int length, int& code) {
  // For example, 4,098 is within range but fails the multiple-of-4 test, so it gets code 2.
  if (length < 4 || length > kMaxLength || length % 4 != 0) {
    code = kBadLength;
    return nullptr;
  }
  // Non-throwing new, so a failed allocation becomes code 1 instead of an exception.
  std::unique_ptr<ToneFilter> filter(new (std::nothrow) ToneFilter());
  if (filter == nullptr) {
    code = kNoMemory;
    return nullptr;
  }
  int cascadeCode = 0;
  filter->cascade = BiquadCascade::Create(kSections, length, cascadeCode);
  // Any failure of the cascade is reported as no memory.
  if (filter->cascade == nullptr) {
    code = kNoMemory;
    return nullptr;
  }
  // At most 16,380, so it fits the 16-bit field.
  filter->maxLength = static_cast<uint16_t>(length);
  // The default class is in range, so this sets kOk.
  code = filter->SetRate(kDefaultRateClass);
  return filter;
}

int ToneFilter::SetRate(int index) {
  if (index < 0 || index >= kRateClasses) return kBadClass;
  rateIndex = static_cast<uint16_t>(index);
  // Clearing first keeps state built under the old class out of the new response.
  cascade->Reset();
  cascade->SetCoefficients(kToneCoefficients[index]);
  return kOk;
}

int ToneFilter::Run(int16_t* buffer, int count) {
  if (count <= 3 || count > maxLength || count % 4 != 0) return kBadLength;
  // Any cascade failure is mapped to the same code as a bad length.
  return cascade->Process(buffer, buffer, count) == BiquadCascade::kOk ? kOk : kBadLength;
}
