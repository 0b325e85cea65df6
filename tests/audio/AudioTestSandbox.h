#pragma once
// Test helpers of the audio engine's tests: a fresh sandbox folder set as
// BRISVAL_ROOT, audio material generated with the ffmpeg tool, and file
// reading. The folder is removed when the object goes.

#include <cstdint>
#include <string>
#include <vector>

class AudioTestSandbox {
 public:
  AudioTestSandbox();
  ~AudioTestSandbox();

  const std::string& Root() const { return root; }
  std::string Path(const std::string& relative) const { return root + "/" + relative; }

  // Runs ffmpeg quietly with the given arguments (after "-y"); true on
  // success. Output paths in args are taken as given.
  static bool Ffmpeg(const std::string& args);
  static std::vector<uint8_t> ReadFile(const std::string& path);
  static std::vector<int16_t> ReadPcm(const std::string& path);
  static std::string ReadText(const std::string& path);

 private:
  std::string root;
};
