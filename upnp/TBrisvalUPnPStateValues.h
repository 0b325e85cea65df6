#pragma once
// The current values of a service's state variables, one text per row of
// its table, starting from the table's initial values.
//
// Threading: none of its own; the owning service guards it with its state
// lock (answers and notices write on the main thread, actions read on the
// UPnP library's threads).

#include <cstddef>
#include <string>
#include <vector>

#include "upnp/UPnPStateVariable.h"

class TBrisvalUPnPStateValues {
 public:
  explicit TBrisvalUPnPStateValues(UPnPStateTable table);

  const std::string& Get(size_t index) const { return values[index]; }
  void Set(size_t index, const std::string& value) { values[index] = value; }
  size_t Count() const { return values.size(); }
  const UPnPStateTable& Table() const { return table; }
  // The row of a name; Count() when none.
  size_t Find(const char* name) const;

 private:
  UPnPStateTable table;
  std::vector<std::string> values;
};
