#pragma once

#include <string>
#include <vector>

// PlatformShell: the only way the programs run other commands.
//
//  - Run(argv): a command whose arguments carry outside values (an SSID, a
//    path from a USB key). It is executed directly, never through a shell,
//    so no value can change what runs.
//  - RunFixed(text): a fixed command line written in the program (no outside
//    value in it), run by /bin/sh -c on the device.
//
// Both wait for the command to end and return its exit status (0-255), or
// -1 when it could not be started or did not exit normally. Children get no
// descriptor of the program but 0, 1 and 2, and default signal actions.
//
// Host build: the machine's commands never run. Each command line is
// appended to $BRISVAL_ROOT/var/commands.log (one line per command; each
// text listed in secrets is replaced by "****", control bytes are escaped).
// Then the stand-in $BRISVAL_ROOT/fakebin/<name> runs, where <name> is the
// last path component of the command's first word, with the same arguments;
// RunFixed splits its text at blanks for this and runs no shell. Without a
// stand-in nothing runs and the result is 127 (as a shell reports a missing
// command). Stand-ins get BRISVAL_ROOT in their environment.
//
// Threading: blocks the calling thread until the command ends; safe from any
// one thread at a time.
class PlatformShell {
 public:
  static int Run(const std::vector<std::string>& argv,
                 const std::vector<std::string>& secrets = {});
  static int RunFixed(const std::string& text, const std::vector<std::string>& secrets = {});

  // Run(argv) with the command's standard output written to outputPath
  // (created or truncated, mode 0644, through PlatformPath), and with its
  // standard error there too when joinStderr is set. Without the file the
  // command does not run and the result is -1.
  static int RunToFile(const std::vector<std::string>& argv, const std::string& outputPath,
                       bool joinStderr, const std::vector<std::string>& secrets = {});

  // Run(argv) with both outputs discarded.
  static int RunQuiet(const std::vector<std::string>& argv,
                      const std::vector<std::string>& secrets = {});

  // Starts argv in the background, as "command &" does in a shell: the
  // command is not waited for and is left to init. The result tells only
  // whether it could be started (0), or not (non-zero). Host build: the
  // stand-in is a short program that does its work and returns, so it is
  // run to its end and its exit status is the result.
  static int Start(const std::vector<std::string>& argv,
                   const std::vector<std::string>& secrets = {});

  // The log line of a command: words joined by blanks, secrets masked,
  // control bytes escaped. Exposed for tests.
  static std::string LogLine(const std::vector<std::string>& words,
                             const std::vector<std::string>& secrets);
};
