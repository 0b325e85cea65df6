/*
 * Holds one text per table row, seeded from each row's initial value. Find compares names linearly
 * and returns the row count when none matches.
 */
#include "upnp/TBrisvalUPnPStateValues.h"

#include <cstring>

TBrisvalUPnPStateValues::TBrisvalUPnPStateValues(UPnPStateTable t) : table(t) {
  values.reserve(table.count);
  for (size_t i = 0; i < table.count; ++i) values.emplace_back(table.rows[i].initial);
}

size_t TBrisvalUPnPStateValues::Find(const char* name) const {
  for (size_t i = 0; i < table.count; ++i)
    if (std::strcmp(table.rows[i].name, name) == 0) return i;
  return table.count;
}
