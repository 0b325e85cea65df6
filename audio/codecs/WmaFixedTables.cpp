#include "audio/codecs/WmaFixedTables.h"

#include <cmath>

#include "audio/codecs/WmaTables.h"

namespace {

int32_t RoundHalfAway(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }

}  // namespace

void WmaFixedTables::ExponentTable(int32_t* out) {
  for (int i = kExponentMin; i <= kExponentMax; ++i)
    out[i - kExponentMin] =
        static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, (i + 1) / 16.0)));
}

void WmaFixedTables::GainTable(int64_t* out) {
  for (int k = 0; k < kGainCount; ++k) {
    const float g = static_cast<float>(65536.0 * std::pow(10.0, (k - 20) / 20.0));
    out[k] = std::llround(static_cast<double>(g));
  }
}

void WmaFixedTables::Window(int n, int32_t* out) {
  // The angle step pi / (2n) is taken exactly: a step rounded to 16.16
  // (50 instead of 50.27 for n = 2,048) breaks sin^2 + cos^2 = 1 between
  // the overlapping halves, and the overlap-add then no longer
  // reconstructs the signal.
  const double step = M_PI / (2.0 * n);
  for (int j = 0; j < n; ++j) out[n - 1 - j] = RoundHalfAway(65536.0 * std::sin((j + 0.5) * step));
}

void WmaFixedTables::NoiseTable(bool doubled, int32_t* out) {
  uint32_t seed = 1;
  const double scale = 1311.0 / 65536.0 * std::sqrt(3.0) / 2147483648.0 * 1048576.0;
  for (int k = 0; k < kNoiseSize; ++k) {
    seed = seed * 314159u + 1u;
    const int32_t s = seed <= 0x7FFFFFFFu ? static_cast<int32_t>(seed)
                                          : static_cast<int32_t>(seed - 0x80000000u) + INT32_MIN;
    const int32_t v = static_cast<int32_t>(std::lround(s * scale));
    out[k] = doubled ? v * 2 : v;
  }
}

void WmaFixedTables::LspCosTable(int frameLen, int32_t* out) {
  // The grid of the floating-point decoding, value for value: its step
  // and angles in single precision, the cosine in double, the value
  // stored in single precision. Near a zero of the curve the exponent
  // depends on the last bits of w - lsp, so anything else would drift.
  // A single-precision value below 2 is exact in Q29 down to 2^-6.
  const float step = static_cast<float>(M_PI / frameLen);
  for (int i = 0; i < frameLen; ++i) {
    const float angle = step * static_cast<float>(i);
    const float w = static_cast<float>(2.0 * std::cos(static_cast<double>(angle)));
    out[i] = RoundHalfAway(static_cast<double>(w) * 536870912.0);
  }
}

void WmaFixedTables::LspCodebook(int32_t* out) {
  for (int i = 0; i < 160; ++i)
    out[i] = static_cast<int32_t>(
        std::lround(static_cast<double>(WmaTables::lsp_codebook[i]) * 536870912.0));
}

void WmaFixedTables::LspInterpolation(int32_t* m1, int32_t* m2) {
  constexpr int kSteps = 1 << kLspPowBits;
  int32_t a[kSteps + 1];
  for (int k = 0; k < kSteps; ++k)
    a[k] = 16 * static_cast<int32_t>(std::lround(4096.0 * std::pow((kSteps + k) / 256.0, -0.25)));
  a[kSteps] = 65536;
  for (int k = 0; k < kSteps; ++k) {
    m1[k] = 2 * a[k] - a[k + 1];
    m2[k] = a[k + 1] - a[k];
  }
}

void WmaFixedTables::LspPowerTable(uint64_t* out) {
  for (int e = 0; e < 256; ++e) {
    const float p = std::exp2f(static_cast<float>(e - 126) * -0.25f);
    out[e] = static_cast<uint64_t>(std::floor(static_cast<double>(p) * 4294967296.0));
  }
}
