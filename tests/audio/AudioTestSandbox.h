#pragma once
// Test helpers of the audio engine's tests: a fresh sandbox root with the
// sound device's and the codec's folders, audio material generated with the
// ffmpeg tool, and file reading.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestSandbox.h"

class AudioTestSandbox : public TestSandbox {
 public:
  AudioTestSandbox();

  // Runs ffmpeg quietly with the given arguments (after "-y"); true on
  // success. Output paths in args are taken as given.
  static bool Ffmpeg(const std::string& args);
  static std::vector<uint8_t> ReadFile(const std::string& path);
  static std::vector<int16_t> ReadPcm(const std::string& path);
  static std::string ReadText(const std::string& path);
};
