#pragma once

#include <ctime>

#include "framework/service/TBVXMLObjectParser.h"

// TBVXMLDateTimeParser (type 8): the service's date and time in UTC, from
// the Date ("13/12/2026") and GMTTime ("20:05:00") attributes.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLDateTimeParser : public TBVXMLObjectParser {
 public:
  // The device sets its clock from this value, so a year outside this
  // range is taken for a fault of the service rather than believed.
  static constexpr int kFirstYear = 2000;
  static constexpr int kLastYear = 2099;

  TBVXMLDateTimeParser(xmlDocPtr document, xmlNodePtr element);

  // Reads "date gmtTime" with "%d/%m/%Y %H:%M:%S" (characters after the
  // seconds are allowed) into a zeroed time, then refuses a date that does
  // not exist (31/02, 24:00:00), a year outside kFirstYear..kLastYear and
  // one that the system's time_t cannot hold.
  bool Parse() override;

  TMAString date;
  TMAString gmtTime;
  // Day, month (0-11), years since 1900, hour, minute and second; every
  // other field 0.
  struct tm time;
  // The same instant as seconds since the epoch (timegm of time), valid
  // when Parse returned true.
  time_t utc;
};
