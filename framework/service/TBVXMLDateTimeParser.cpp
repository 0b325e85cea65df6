#include "framework/service/TBVXMLDateTimeParser.h"

#include <cstring>

namespace {

constexpr int kTmYearBase = 1900;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && IsLeapYear(year) ? 29 : kDays[month];
}

// strptime checks each field on its own (day 1-31, second 0-61); the date
// as a whole must exist too.
bool IsPlausible(const struct tm& t) {
  const int year = t.tm_year + kTmYearBase;
  if (year < TBVXMLDateTimeParser::kFirstYear || year > TBVXMLDateTimeParser::kLastYear)
    return false;
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > DaysInMonth(year, t.tm_mon))
    return false;
  return t.tm_hour >= 0 && t.tm_hour <= 23 && t.tm_min >= 0 && t.tm_min <= 59 && t.tm_sec >= 0 &&
         t.tm_sec <= 59;
}

}  // namespace

TBVXMLDateTimeParser::TBVXMLDateTimeParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLObjectParser(kDateTime, document, element), utc(0) {
  std::memset(&time, 0, sizeof time);
}

bool TBVXMLDateTimeParser::Parse() {
  if (!IsElement(element, "DateTime")) return false;
  if (!GetAttribute(element, "Date", date) || !GetAttribute(element, "GMTTime", gmtTime))
    return false;
  const TMAString text = date + " " + gmtTime;
  // Fields that the format does not set must read 0, not what an earlier
  // reading left.
  std::memset(&time, 0, sizeof time);
  if (!strptime(text.GetString(), "%d/%m/%Y %H:%M:%S", &time)) return false;
  if (!IsPlausible(time)) return false;
  struct tm copy = time;  // timegm normalises its argument
  const time_t seconds = timegm(&copy);
  if (seconds == static_cast<time_t>(-1)) return false;
  utc = seconds;
  return true;
}
