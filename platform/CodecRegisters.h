#pragma once

#include <string>

// CodecRegisters: the UCB1400 audio codec's register entries under
// "/proc/sys/brisval/ucb1400/" (reg00, reg2a, reg2c, reg5a, reg5c, reg66,
// reg6a, reg6c, gpio0). Each entry takes and gives short hexadecimal text
// without a line end; every access opens and closes the entry.
//
// Device build: the proc entries. Host build: plain files under
// "$BRISVAL_ROOT/proc/sys/brisval/ucb1400/", created on the first write, so
// that a test reads the register values the engine left.
//
// Threading: stateless; any thread.
namespace CodecRegisters {

// The entry's path on this platform.
std::string EntryPath(const char* name);

// One write of the text; false when the entry cannot be opened or the write
// falls short.
bool Write(const char* name, const char* text);

// One read of up to 4 bytes into `out`, NUL-terminated after the bytes read;
// false (out empty) when the entry cannot be opened or gives nothing.
bool Read(const char* name, char out[5]);

}  // namespace CodecRegisters
