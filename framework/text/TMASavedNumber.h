#pragma once

#include <cstdint>

class TMAIniFile;

// TMASavedNumber: one number a program keeps in a saved or factory ini file,
// with its bounds and its default in one place. Every program reads its
// saved numbers through a table of these, one row per key, so that a file
// written by hand, by an older device or half-written by a fault never
// gives a value the program cannot use: a value that overflows an int, a
// countdown that never reaches zero, a level past the end of a screen's
// ladder.
//
// The text of a value is read as a decimal number: blanks around it, an
// optional sign and digits, nothing else. A text that is missing, empty or
// anything else (letters, "12abc", control bytes) is unreadable and gives
// the default. A number off the bounds gives the default as well, or, for a
// value a screen shows on a ladder (kNearest), the nearest bound; a number
// of more digits than an int holds is off the bounds on the side of its
// sign.
//
// Threading: constant data and pure functions.
struct TMASavedNumber {
  enum class OffBounds : uint8_t { kDefault, kNearest };

  const char* section;
  const char* key;
  int min;
  int max;
  int byDefault;
  OffBounds off;

  // The value of text as the program uses it.
  int Used(const char* text) const;
  // The value of the row's key in file, in the row's section or in section
  // when given (a key kept in several sections of one kind, alarm n's).
  int Read(const TMAIniFile& file, const char* section = nullptr) const;
  // A number held already (a default from a factory file, a value a peer
  // sent) inside the bounds as off says.
  constexpr int Bounded(long long value) const {
    if (value >= min && value <= max) return static_cast<int>(value);
    if (off == OffBounds::kDefault) return byDefault;
    return value < min ? min : max;
  }
  constexpr bool Holds(long long value) const { return value >= min && value <= max; }

  // text as a decimal number as above, held at the ends of long long's
  // range; false when it is no number. For a reader to whom one number
  // means something of its own (0: none).
  static bool Parse(const char* text, long long& value);
};
