#include "audio/dsp/MultibandEqualizer.h"

#include <cstring>
#include <new>

namespace {

constexpr BiquadSection S(int16_t b0, int16_t b1, int16_t b2, int16_t negA1, int16_t negA2) {
  return BiquadSection::Pack(b0, b1, b2, negA1, negA2);
}

constexpr BiquadSection kUnused = S(0, 0, 0, 0, 0);

// Q14 band filters per sample-rate class. Columns: b0, b1, b2, -a1, -a2.
constexpr BiquadSection kBandCoefficients[MultibandEqualizer::kRateClasses][3] = {
    {S(1327, 1327, 0, 11021, 0), S(6783, -6783, 0, 11021, 0), kUnused},
    {S(1003, 1003, 0, 12331, 0), S(7107, -7107, 0, 12331, 0), kUnused},
    {S(724, 724, 0, 13488, 0), S(3175, 0, -3175, 14203, -1082), S(3931, -3931, 0, -502, 0)},
    {S(537, 537, 0, 14233, 0), S(2423, 0, -2423, 18924, -4418), S(4848, -4849, 0, 3206, 0)},
    {S(378, 378, 0, 14872, 0), S(1769, 0, -1769, 22836, -7429), S(5662, -5662, 0, 6494, 0)},
    {S(277, 277, 0, 15273, 0), S(1364, 0, -1364, 25312, -9476), S(6277, -6277, 0, 8724, 0)},
    {S(256, 256, 0, 15360, 0), S(1271, 0, -1272, 25859, -9946), S(6405, -6405, 0, 9237, 0)},
};

// Slope parameters of every preset band: a hard limit above the threshold,
// (almost) no change below it.
constexpr int16_t kAbove = 0;
constexpr int16_t kBelow = 1024;

// The limiter's slopes, set by Reset and kept by the presets.
constexpr int kLimiterBelow = 1024;
constexpr int kLimiterAbove = 0;

}  // namespace

// attack, release, threshold, makeup, above, below; limiter: release,
// threshold, makeup. Levels in level units (about 362.75 per dB).
const MultibandEqualizer::Preset MultibandEqualizer::kPresetTable[kPresets] = {
    {{{23895, 7, 0, 0, kAbove, kBelow},
      {23895, 11, 0, 0, kAbove, kBelow},
      {23895, 29, 0, 0, kAbove, kBelow}},
     {9, -2902, 2830}},
    {{{23895, 7, 0, -1814, kAbove, kBelow},
      {23895, 59, -2539, 290, kAbove, kBelow},
      {23895, 59, -5079, 2830, kAbove, kBelow}},
     {9, -3628, 3555}},
    {{{23895, 7, -2902, 653, kAbove, kBelow},
      {23895, 11, -2539, 290, kAbove, kBelow},
      {23895, 29, -3991, 1741, kAbove, kBelow}},
     {9, -3991, 3918}},
    {{{23895, 7, -2902, 653, kAbove, kBelow},
      {23895, 11, -2539, 290, kAbove, kBelow},
      {23895, 29, -3628, 1378, kAbove, kBelow}},
     {9, -3991, 3918}},
    {{{23895, 7, -2902, 653, kAbove, kBelow},
      {23895, 11, -3265, 1015, kAbove, kBelow},
      {23895, 29, -3628, 1378, kAbove, kBelow}},
     {9, -3628, 3555}},
    {{{23895, 7, -2539, 290, kAbove, kBelow},
      {23895, 11, 0, -1451, kAbove, kBelow},
      {23895, 7, -2539, 290, kAbove, kBelow}},
     {9, -4354, 4281}},
};

const BiquadSection* MultibandEqualizer::BandCoefficients(int rateClass) {
  if (rateClass < 0 || rateClass >= kRateClasses) return nullptr;
  return kBandCoefficients[rateClass];
}

std::unique_ptr<MultibandEqualizer> MultibandEqualizer::Create(int length, int& code) {
  if (length < 4 || length > kMaxLength || length % 4 != 0) {
    code = kBadLength;
    return nullptr;
  }
  std::unique_ptr<MultibandEqualizer> eq(new (std::nothrow) MultibandEqualizer());
  if (eq == nullptr) {
    code = kNoMemory;
    return nullptr;
  }
  const size_t samples = static_cast<size_t>(length);
  eq->bandState.reset(new (std::nothrow) int32_t[kBands * 4]());
  eq->sum.reset(new (std::nothrow) int16_t[samples]());
  eq->work.reset(new (std::nothrow) int16_t[samples]());
  if (eq->bandState == nullptr || eq->sum == nullptr || eq->work == nullptr) {
    code = kNoMemory;
    return nullptr;
  }
  for (BandDynamics& d : eq->dynamics) {
    if (d.Init(length) != BandDynamics::kOk) {
      code = kBadLength;
      return nullptr;
    }
  }
  eq->maxFrames = static_cast<int16_t>(length / 2);
  eq->preset = 0;
  code = eq->SetRate(kDefaultRateClass);
  return eq;
}

int MultibandEqualizer::SetRate(int index) {
  if (index < 0 || index >= kRateClasses) return kBadClass;
  activeBands = static_cast<int16_t>(ActiveBandsOf(index));
  bandCoefficients = kBandCoefficients[index];
  rateIndex = static_cast<int16_t>(index);
  Reset();
  return kOk;
}

void MultibandEqualizer::Reset() {
  std::memset(bandState.get(), 0, sizeof(int32_t) * kBands * 4);
  std::memset(sum.get(), 0, sizeof(int16_t) * 2 * static_cast<size_t>(maxFrames));
  std::memset(work.get(), 0, sizeof(int16_t) * 2 * static_cast<size_t>(maxFrames));
  for (BandDynamics& d : dynamics) d.Restore();
  dynamics[kLimiter].SetSlopeBelow(kLimiterBelow);
  dynamics[kLimiter].SetSlopeAbove(kLimiterAbove);
  (void)SetPreset(preset);
}

int MultibandEqualizer::SetPreset(int index) {
  if (index < 0 || index >= kPresets) return kBadPreset;
  preset = static_cast<uint16_t>(index);
  const Preset& p = kPresetTable[index];
  for (int i = 0; i < activeBands; ++i) {
    BandDynamics& d = dynamics[i];
    const BandRecord& r = p.band[i];
    d.SetAttack(r.attack);
    d.SetRelease(r.release);
    d.SetMakeup(r.makeup);
    d.SetThreshold(r.threshold);
    d.SetSlopeBelow(r.below);
    d.SetSlopeAbove(r.above);
  }
  BandDynamics& limiter = dynamics[kLimiter];
  limiter.SetRelease(p.limiter.release);
  limiter.SetMakeup(p.limiter.makeup);
  limiter.SetThreshold(p.limiter.threshold);
  return kOk;
}

int MultibandEqualizer::Process(int16_t* buffer, int count) {
  if (count < 4 || count % 4 != 0 || count / 2 > maxFrames) return kBadLength;
  const int frames = count / 2;
  if (BandDynamics::RunEqualizer(bandCoefficients, bandState.get(), dynamics, activeBands,
                                 dynamics[kLimiter], buffer, count))
    return kOk;
  int16_t* const workBuffer = work.get();
  int16_t* const sumBuffer = sum.get();
  // The band filters all read the block: band 0 goes to the sum buffer,
  // the last band replaces the block (it is read before it is written),
  // a middle band goes to the work buffer.
  int16_t* const bands[kBands] = {sumBuffer, activeBands > 2 ? workBuffer : buffer, buffer};
  BiquadCascade::RunParallel(bandCoefficients, activeBands, bandState.get(), buffer, bands, frames);
  if (BandDynamics::RunChain(dynamics, activeBands, bands, dynamics[kLimiter], buffer, count))
    return kOk;
  // The lengths were checked above, so the dynamics stages accept them.
  (void)dynamics[0].Process(sumBuffer, sumBuffer, count);
  // The further bands are added to it with saturation, one after the other.
  for (int band = 1; band < activeBands; ++band)
    (void)dynamics[band].ProcessAdd(bands[band], sumBuffer, count);
  (void)dynamics[kLimiter].Process(sumBuffer, buffer, count);
  return kOk;
}
