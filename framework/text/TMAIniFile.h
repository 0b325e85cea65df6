#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/text/TMAList.h"
#include "framework/text/TMAString.h"

// TMAIniEntry: one key=value line of an ini file.
//
// Threading: belongs to its section and to that section's file object.
class TMAIniEntry {
 public:
  TMAString key;
  TMAString value;
};

// TMAIniSection: one [name] section with its entries in file order; it owns
// the TMAIniEntry objects of its list.
//
// Threading: belongs to its file object.
class TMAIniSection {
 public:
  TMAIniSection() = default;
  ~TMAIniSection();
  TMAIniSection(const TMAIniSection&) = delete;
  TMAIniSection& operator=(const TMAIniSection&) = delete;

  TMAList entries;
  TMAString name;
};

// TMAIniFile: an ini file loaded whole at construction, read and written in
// memory, and written back whole when the object is destroyed if it may
// write and something was written. A program that wants a setting on disk
// at once opens the file, writes, and deletes the object.
//
// Format: "[name]" lines open sections; "key=value" lines inside a section
// are entries (the value's surrounding double quotes are dropped); every
// other line is ignored. Several sections of one name and several entries
// of one key stay, in order. Reads use the first section of a name and the
// last entry of a key in it; writes change the first entry of a key.
//
// Every value (any text without NUL: network names and keys hold any
// byte) reads back exactly as it was written. A saved value is written
// plain when it can be; in double quotes when it holds a blank or '=' or
// begins and ends with a quote of its own; and, when it holds a line
// break, as an escaped entry "key*=..." whose value has each byte that is
// not a visible ASCII character, and '%' and '"', as %XX. Files of the
// older form, which never held a key ending in '*', read as before.
//
// Saving never leaves a half-written file (AtomicFile): a kill or a power
// loss during a save leaves either the old or the new file, and the
// program removes the leftovers of such saves when it starts. A file
// marked secret (SetSecret) is always saved with mode 0600; any other file
// keeps the mode it had (0644 when new).
//
// Paths are relative to the working directory ("../data/sav/X.ini") or
// absolute, in which case they name the platform's file (PlatformPath). A
// file on a USB key is read as the key's other files are
// (ConfinedFile::ReadWhole): only when it lies on the key, is a regular
// file and holds at most kMaxKeyFileSize bytes; otherwise the object starts
// empty, as for a missing file. A reader that must keep or check the very
// bytes it applies reads them itself and builds the object over them.
//
// Threading: one thread per object. Files shared between programs are read
// and written without locks; the last object saved wins.
class TMAIniFile {
 public:
  TMAIniFile(const TMAString& path, bool readOnly);
  TMAIniFile(const char* path, bool readOnly);
  // A read-only object over content, the text of the file at path already
  // read (the file is not read again).
  TMAIniFile(const TMAString& path, const std::string& content);
  virtual ~TMAIniFile();

  // The largest ini file of a USB key that is read: far above any real
  // key's, and a larger one would only hold the loop and fill the memory.
  static constexpr size_t kMaxKeyFileSize = 65536;

  TMAIniFile(const TMAIniFile&) = delete;
  TMAIniFile& operator=(const TMAIniFile&) = delete;

  // The value of the LAST entry of key in the FIRST section of that name;
  // empty when there is none.
  TMAString ReadString(const TMAString& section, const TMAString& key) const;
  TMAString ReadString(const char* section, const char* key) const;
  // atoi of ReadString; 0 when missing. Unbounded: the programs read their
  // numbers through their rows of SavedNumbers (TMASavedNumber) instead.
  int ReadInt(const TMAString& section, const TMAString& key) const;
  int ReadInt(const char* section, const char* key) const;

  // Sets the FIRST entry of key in the first section of that name, or
  // appends an entry (and the section, at the end, when missing). A line
  // break in a section or key name would split it into lines of its own
  // when saved, so each CR or LF there is stored as a blank instead.
  void WriteString(const TMAString& section, const TMAString& key, const TMAString& value);
  void WriteString(const char* section, const char* key, const char* value);
  void WriteInt(const TMAString& section, const TMAString& key, int value);
  void WriteInt(const char* section, const char* key, int value);
  // Always appends a new entry, even when the key exists.
  void AddString(const TMAString& section, const TMAString& key, const TMAString& value);
  void AddString(const char* section, const char* key, const char* value);
  void AddInt(const TMAString& section, const TMAString& key, int value);
  void AddInt(const char* section, const char* key, int value);

  // Marks the file as holding secrets (passwords, keys): every save then
  // writes it with mode 0600, whatever mode it had.
  void SetSecret(bool secret) { secret_ = secret; }

  TMAList sections;  // of TMAIniSection, owned, in file order
  TMAString path;
  uint8_t readOnly;
  uint8_t modified;  // set by every write, also one that changes nothing
  uint8_t loaded;

 private:
  void Load();
  void Parse(const std::string& text);
  // Writes the whole file atomically; false (old file untouched) on failure.
  bool Save();
  TMAIniSection* FindSection(const TMAString& name) const;
  TMAIniSection* FindOrAddSection(const TMAString& name);

  bool secret_ = false;
};
