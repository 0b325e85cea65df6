#include "AudioTestSandbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

AudioTestSandbox::AudioTestSandbox() {
  char pattern[] = "/tmp/brisval-audio-XXXXXX";
  const char* made = mkdtemp(pattern);
  root = made ? made : "/tmp";
  for (const char* dir : {"/dev", "/dev/sound", "/var", "/proc", "/proc/sys", "/proc/sys/brisval",
                          "/proc/sys/brisval/ucb1400", "/media"})
    mkdir((root + dir).c_str(), 0755);
  setenv("BRISVAL_ROOT", root.c_str(), 1);
}

AudioTestSandbox::~AudioTestSandbox() {
  if (root.rfind("/tmp/brisval-audio-", 0) == 0) {
    const std::string command = "rm -rf '" + root + "'";
    if (std::system(command.c_str()) != 0) {}
  }
  unsetenv("BRISVAL_ROOT");
}

bool AudioTestSandbox::Ffmpeg(const std::string& args) {
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> AudioTestSandbox::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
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
