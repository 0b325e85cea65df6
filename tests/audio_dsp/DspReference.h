#pragma once
// Test helpers: double-precision references of the effect stages' filters,
// test signals and level measurement.

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "audio/dsp/BiquadCascade.h"

namespace DspReference {

constexpr double kPi = 3.14159265358979323846;

// One channel through `count` sections in double precision (direct form II
// transposed, the coefficients' Q14 values taken exactly).
inline std::vector<double> Filter(const BiquadSection* set, int count,
                                  const std::vector<double>& x) {
  std::vector<double> y = x;
  for (int s = 0; s < count; ++s) {
    const double b0 = set[s].B0() / 16384.0, b1 = set[s].B1() / 16384.0, b2 = set[s].B2() / 16384.0,
                 na1 = set[s].NegA1() / 16384.0, na2 = set[s].NegA2() / 16384.0;
    double s1 = 0, s2 = 0;
    for (double& v : y) {
      const double in = v;
      const double out = s1 + b0 * in;
      s1 = s2 + na1 * out + b1 * in;
      s2 = na2 * out + b2 * in;
      v = out;
    }
  }
  return y;
}

// Frequency response of one section at f (Hz) for the rate fs.
inline std::complex<double> Response(const BiquadSection& s, double f, double fs) {
  const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / fs);
  const std::complex<double> num =
      s.B0() / 16384.0 + s.B1() / 16384.0 * z1 + s.B2() / 16384.0 * z1 * z1;
  const std::complex<double> den = 1.0 - s.NegA1() / 16384.0 * z1 - s.NegA2() / 16384.0 * z1 * z1;
  return num / den;
}

// Interleaved stereo: the same sine on both channels.
inline std::vector<int16_t> StereoSine(double f, double fs, double amplitude, int frames) {
  std::vector<int16_t> v(static_cast<size_t>(frames) * 2);
  for (int n = 0; n < frames; ++n) {
    const double s = amplitude * std::sin(2 * kPi * f * n / fs);
    v[2 * n] = v[2 * n + 1] = static_cast<int16_t>(std::lround(s));
  }
  return v;
}

// Deterministic full-range noise (a linear congruential generator).
inline std::vector<int16_t> Noise(size_t samples, uint32_t seed = 12345) {
  std::vector<int16_t> v(samples);
  for (int16_t& s : v) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768);
  }
  return v;
}

// RMS of the left channel from frame `from` on.
inline double LeftRms(const std::vector<int16_t>& v, size_t from) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 2 * from; i < v.size(); i += 2, ++n) sum += double(v[i]) * v[i];
  return n ? std::sqrt(sum / n) : 0;
}

inline double Db(double ratio) { return 20 * std::log10(ratio); }

}  // namespace DspReference
