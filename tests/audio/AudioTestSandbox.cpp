/*
 * Builds the audio tests' sandbox and its file helpers: the constructor makes the sound device,
 * codec and media folders, Ffmpeg runs the tool through the shell, and the readers load whole
 * files.
 */
#include "AudioTestSandbox.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

AudioTestSandbox::AudioTestSandbox() : TestSandbox("brisval-audio") {
  MakeFolders({"dev/sound", "var", "proc/sys/brisval/ucb1400", "media"});
}

bool AudioTestSandbox::Ffmpeg(const std::string& args) {
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " >/dev/null 2>&1";
  // All output is discarded; only a zero exit status counts as success.
  return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> AudioTestSandbox::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<int16_t> AudioTestSandbox::ReadPcm(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return samples;
}

std::string AudioTestSandbox::ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}
