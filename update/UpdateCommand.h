#pragma once
// The command document of an update: an XML text with root element "msg"
// whose "download" children name the files to fetch and whose
// "setParameterValue" children set timing parameters and the download
// login.
//
//   <msg>
//     <download><commandKey>001</commandKey><fileType>1 Firmware updgrade</fileType>
//       <url>http://host/Firmware/brisval/bin/brisvalk.bin</url></download>
//     <setParameterValue><parameterValueStruct>
//       <name>pendingTimer</name><value>5</value></parameterValueStruct></setParameterValue>
//   </msg>
//
// Parsing never reaches the network or the file system (no DTD, no external
// entities), takes element texts up to 127 bytes, and clamps numeric
// parameters to sane ranges so that a hostile document cannot make a
// countdown negative or overflow it.
//
// Threading: pure functions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/text/SavedNumbers.h"

// One file of an update: an image or a digest file, from the update server
// (url) or from the USB key (url holds the file name).
struct DownloadEntry {
  std::string commandKey;
  std::string fileType;
  std::string url;
  std::string content;    // the received or read bytes
  bool verified = false;  // its digests matched
};

struct UpdateParameters {
  bool hasDownloadLogin = false;
  std::string downloadLogin;  // user:password, a secret: never logged
  bool hasUpTimer = false;
  int upTimerHours = 0;  // 1 .. kMaxHours
  bool hasPendingTimer = false;
  int pendingMinutes = 0;  // 0 .. kMaxPendingMinutes
  bool hasDelay = false;
  int delayHours = 0;  // 0 .. kMaxHours
};

struct UpdateCommand {
  std::vector<DownloadEntry> downloads;
  UpdateParameters parameters;
};

constexpr size_t kMaxElementText = 127;
constexpr int kMaxHours = SavedNumbers::kMaxUpdateHours;
constexpr int kMaxPendingMinutes = 7 * 24 * 60;
// More downloads than a firmware update ever has are not taken.
constexpr size_t kMaxDownloads = 16;

// True and out filled when text is a well-formed document with root "msg";
// false otherwise (out is then empty).
bool ParseUpdateCommand(const char* text, size_t length, UpdateCommand& out);

// The command document built into the program: the kernel and ramdisk
// images and their digest files on host, under /Firmware/brisval/bin/.
std::string BuiltInCommandDocument(const std::string& host);
