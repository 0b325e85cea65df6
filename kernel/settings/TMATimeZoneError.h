#pragma once

// The failure the time-zone catalogue raises, with its code:
//  1 a file cannot be opened (list, selection) or the directory name is too long
//  2 the zone directory cannot be opened
//  3 no such entry (a name from the selection file, an index)
//  4 the catalogue is empty
//  5 the link cannot be made
//
// Threading: a plain value.
struct TMATimeZoneError {
  int code;
};
