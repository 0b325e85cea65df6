#pragma once
// A JSON value as the simulated radio keeps its files: the neighbourhood a
// test writes and the interface's state. Strings are byte strings: \uXXXX
// escapes become UTF-8, and a lone \uDC80-\uDCFF becomes the one byte it
// stands for, so an ESSID that is no valid UTF-8 survives a round trip
// through a Python writer.
//
// Threading: plain values, no shared state.

#include <map>
#include <string>
#include <vector>

class RadioJson {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  // Parses text whole; false (and a null value) when it is no JSON.
  static bool Parse(const std::string& text, RadioJson& out);
  // The compact text of the value (objects in key order).
  std::string Dump() const;
  // A string quoted and escaped for JSON (control bytes and quotes
  // escaped, other bytes as they are).
  static std::string Quote(const std::string& bytes);

  // Members of an object; a null value when this is no object or lacks it.
  const RadioJson& operator[](const std::string& key) const;
  bool Has(const std::string& key) const;
  // The value as a type, or fallback when it is of another kind.
  std::string Text(const std::string& fallback = "") const;
  double Number(double fallback = 0) const;
  bool Truth(bool fallback) const;

  static RadioJson Null() { return RadioJson(); }
  static RadioJson Of(bool b);
  static RadioJson Of(double n);
  static RadioJson Of(const std::string& s);

  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<RadioJson> items;
  std::map<std::string, RadioJson> members;
};
