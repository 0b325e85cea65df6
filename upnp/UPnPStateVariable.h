#pragma once
// One row of a service's state-variable table: what the service
// description (SCPD) declares and what the service keeps. Each service
// describes its variables as a constexpr array of these rows, indexed by an
// enum of its own, so a service file holds behaviour, not bookkeeping.
//
// Threading: constant data.

#include <cstddef>

struct UPnPStateVariable {
  const char* name;
  const char* dataType;  // "string", "ui1", "ui2", "ui4", "i2", "i4", "boolean"
  const char* initial;   // the value at construction
  bool evented;          // sent to subscribers (sendEvents="yes")
  const char* allowed;   // allowed values, comma-separated; "" when any
  const char* range;     // "min..max" for numbers, "" when none
};

// A table and its length, as a service hands it to its base.
struct UPnPStateTable {
  const UPnPStateVariable* rows;
  size_t count;
};
