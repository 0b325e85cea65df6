// Account and service-control documents.
#include <gtest/gtest.h>

#include <string>

#include "framework/service/TBVXMLAuthenticationParser.h"
#include "framework/service/TBVXMLCacheParser.h"
#include "framework/service/TBVXMLDateTimeParser.h"
#include "framework/service/TBVXMLLocalizationParser.h"
#include "framework/service/TBVXMLParser.h"
#include "tests/framework/TBVXMLTestDocument.h"

namespace {

// Each row wraps children in <Authentication> and says whether ParseParts accepts the result.
// Error needs both Code and Title. Synchronization may be empty but refuses an empty token, an
// unknown child or a comment. SetNewSvcAddress needs text. Unknown elements and bare text are
// refused.
TEST(TBVXMLAuthenticationParser, Rules) {
  struct Case {
    std::string children;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {"<Error Code=\"666\" Title=\"CACHE_CANTCONNECT_WIFI\"/>", true},
      {"<Error Code=\"1\"/>", false},
      {"<Error Title=\"t\"/>", false},
      {"<Synchronization/>", true},
      {"<Synchronization><SetNewSonaretToken/></Synchronization>", false},
      {"<Synchronization><Other>x</Other></Synchronization>", false},
      {"<Synchronization><!-- c --></Synchronization>", false},
      {"<SetNewSvcAddress Port=\"8080\"/>", false},
      {"<SetNewSvcAddress>alias</SetNewSvcAddress>", true},
      {"<Other/>", false},
      {"text", false},
  };
  for (const Case& c : cases) {
    TBVXMLParser p;
    EXPECT_EQ(c.ok, ParseParts(p, "<Authentication>" + c.children + "</Authentication>"))
        << c.children;
    // The authentication object exists even after a refused document.
    ASSERT_NE(nullptr, p.authentication);
  }
}

TEST(TBVXMLAuthenticationParser, ReadsErrorProofTokenAndNewAddress) {
  TBVXMLParser p;
  // The root element name is matched without regard to case.
  ASSERT_TRUE(ParseParts(
      p,
      "<authentication>"
      "<Error Code=\"666\" Title=\"CACHE_CANTCONNECT_INTERNET\"/>"
      "<Synchronization><SetNewSonaretToken> T0K%45N </SetNewSonaretToken></Synchronization>"
      "<SetNewSvcAddress Port=\"8080\" IPAddress=\"192.0.2.7\">radio</SetNewSvcAddress>"
      "</authentication>"));
  TBVXMLAuthenticationParser* a = p.authentication;
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(666, a->errorCode);
  EXPECT_STREQ("CACHE_CANTCONNECT_INTERNET", a->errorTitle.GetString());
  EXPECT_TRUE(a->hasSynchronization);
  EXPECT_STREQ("", a->defaultPassword.GetString());
  // The token is trimmed and its %45 escape decoded, giving T0KEN.
  EXPECT_STREQ("T0KEN", a->newToken.GetString());
  EXPECT_TRUE(a->hasNewSvcAddress);
  // No Host attribute was given, so svcHost stays empty.
  EXPECT_STREQ("", a->svcHost.GetString());
  EXPECT_STREQ("192.0.2.7", a->svcIPAddress.GetString());
  EXPECT_EQ(8080, a->svcPort);
  EXPECT_STREQ("radio", a->svcAddress.GetString());

  // The parser is reused here, and the flags from the previous document do not carry over.
  ASSERT_TRUE(ParseParts(p, "<Authentication><Error Code=\"666\" Title=\"t\"/></Authentication>"));
  EXPECT_FALSE(p.authentication->hasSynchronization);
  EXPECT_FALSE(p.authentication->hasNewSvcAddress);

  // A later element overwrites an earlier one, absent attributes included.
  ASSERT_TRUE(ParseParts(p,
                         "<Authentication>"
                         "<Error Code=\"5\" Title=\"first\"/><Error Code=\"6\" Title=\"second\"/>"
                         "<SetNewSvcAddress Host=\"h\" Port=\"1\">a</SetNewSvcAddress>"
                         "<SetNewSvcAddress>b</SetNewSvcAddress></Authentication>"));
  EXPECT_EQ(6, p.authentication->errorCode);
  EXPECT_STREQ("second", p.authentication->errorTitle.GetString());
  // The second SetNewSvcAddress had no Host or Port, so they read as empty and 0.
  EXPECT_STREQ("", p.authentication->svcHost.GetString());
  EXPECT_EQ(0, p.authentication->svcPort);
  EXPECT_STREQ("b", p.authentication->svcAddress.GetString());
}

TEST(TBVXMLCacheParser, ValiditiesAndFlags) {
  const std::string validities =
      "ValidityMenus=\"3600\" ValidityPresets=\"60\" ValidityFavourites=\"120\"";
  TBVXMLParser p;
  // Child names are matched without regard to case, as mustupdatefavourites shows.
  ASSERT_TRUE(ParseParts(
      p, "<Cache " + validities + "><MustUpdatePresets/><mustupdatefavourites/></Cache>"));
  TBVXMLCacheParser* c = p.cache;
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(3600, c->validityMenus);
  EXPECT_EQ(60, c->validityPresets);
  EXPECT_EQ(120, c->validityFavourites);
  EXPECT_FALSE(c->mustUpdateMenus);
  EXPECT_TRUE(c->mustUpdatePresets);
  EXPECT_TRUE(c->mustUpdateFavourites);
  int id = 0;
  // Without MustUpdateMenus there is no menu to iterate.
  EXPECT_FALSE(c->FirstMenuToUpdate(&id));

  // All three validities are required, and unknown children are refused.
  EXPECT_FALSE(ParseParts(p, "<Cache ValidityMenus=\"1\" ValidityPresets=\"1\"/>"));
  EXPECT_FALSE(ParseParts(p, "<Cache " + validities + "><Other/></Cache>"));
  ASSERT_TRUE(ParseParts(p, "<Cache " + validities + "><MustUpdateMenus/></Cache>"));
  EXPECT_TRUE(p.cache->mustUpdateMenus);
  // An empty MustUpdateMenus sets the flag with a count of 0.
  EXPECT_EQ(0, p.cache->menuCount);
  EXPECT_FALSE(p.cache->FirstMenuToUpdate(&id));
}

TEST(TBVXMLCacheParser, MenusToUpdateCursorUnsetsAtTheEnd) {
  TBVXMLParser p;
  ASSERT_TRUE(
      ParseParts(p,
                 "<Cache ValidityMenus=\"1\" ValidityPresets=\"1\" ValidityFavourites=\"1\">"
                 "<MustUpdateMenus><MenuID>12</MenuID><!-- c --><MenuID> 14 </MenuID><MenuID/>"
                 "</MustUpdateMenus></Cache>"));
  TBVXMLCacheParser* c = p.cache;
  // menuCount counts every child, the comment and the empty MenuID included.
  EXPECT_EQ(4, c->menuCount);
  int id = 0;
  ASSERT_TRUE(c->FirstMenuToUpdate(&id));
  EXPECT_EQ(12, id);
  // A child that yields no number returns false but still moves the cursor, so the next call
  // reaches the following child.
  EXPECT_FALSE(c->NextMenuToUpdate(&id));  // the comment
  ASSERT_TRUE(c->NextMenuToUpdate(&id));
  // Spaces around the number are accepted.
  EXPECT_EQ(14, id);
  EXPECT_FALSE(c->NextMenuToUpdate(&id));  // no text
  EXPECT_FALSE(c->NextMenuToUpdate(&id));  // past the end: unset
  EXPECT_EQ(nullptr, c->menuCursor);
  EXPECT_FALSE(c->NextMenuToUpdate(&id));
  ASSERT_TRUE(c->FirstMenuToUpdate(&id));  // First starts again
  EXPECT_EQ(12, id);
}

TEST(TBVXMLDateTimeParser, ReadsUtcDateAndTime) {
  TBVXMLParser p;
  // Date is day/month/year, and GMTTime is hours:minutes:seconds.
  ASSERT_TRUE(ParseParts(p, "<DateTime Date=\"31/12/2026\" GMTTime=\"23:59:59\"/>"));
  TBVXMLDateTimeParser* d = p.GetDateTimeParser();
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(31, d->time.tm_mday);
  // struct tm counts months from 0 and years from 1900: December 2026 gives 11 and 126.
  EXPECT_EQ(11, d->time.tm_mon);
  EXPECT_EQ(126, d->time.tm_year);
  EXPECT_EQ(23, d->time.tm_hour);
  EXPECT_EQ(59, d->time.tm_min);
  EXPECT_EQ(59, d->time.tm_sec);
  EXPECT_EQ(0, d->time.tm_isdst);
  // utc is the same moment as a time_t, read as UTC.
  EXPECT_EQ(static_cast<time_t>(1798761599), d->utc);
  EXPECT_STREQ("31/12/2026", d->date.GetString());
  EXPECT_STREQ("23:59:59", d->gmtTime.GetString());
}

TEST(TBVXMLDateTimeParser, RefusesIncompleteImpossibleAndImplausibleDates) {
  struct Case {
    const char* date;
    const char* time;
    bool ok;
  };
  // Accepted: a real leap day, single digits, and trailing text after the seconds. Refused:
  // missing seconds, days a month lacks, 29 February in a non-leap year, hour 24, second 60, month
  // 13, day 0, the years 1970 and 2150, a two-digit year, and empty or non-numeric text.
  const Case cases[] = {
      {"13/12/2026", "20:05:00", true},
      {"29/02/2028", "00:00:00", true},
      {"1/1/2000", "0:0:0", true},
      {"13/12/2026", "20:05:00 UTC", true},  // characters after the seconds are allowed
      {"31/12/2026", "23:59", false},
      {"31/02/2026", "12:00:00", false},
      {"29/02/2027", "12:00:00", false},
      {"31/04/2026", "12:00:00", false},
      {"13/12/2026", "24:00:00", false},
      {"13/12/2026", "23:59:60", false},
      {"13/13/2026", "12:00:00", false},
      {"00/12/2026", "12:00:00", false},
      {"13/12/1970", "12:00:00", false},
      {"13/12/2150", "12:00:00", false},
      {"13/12/26", "12:00:00", false},
      {"", "12:00:00", false},
      {"yesterday", "noon", false},
  };
  for (const Case& c : cases) {
    TBVXMLParser p;
    EXPECT_EQ(c.ok, ParseParts(p, std::string("<DateTime Date=\"") + c.date + "\" GMTTime=\"" +
                                      c.time + "\"/>"))
        << c.date << ' ' << c.time;
  }
  TBVXMLParser p;
  // Both attributes are required.
  EXPECT_FALSE(ParseParts(p, "<DateTime Date=\"13/12/2026\"/>"));
  EXPECT_FALSE(ParseParts(p, "<DateTime GMTTime=\"20:05:00\"/>"));
}

TEST(TBVXMLLocalizationParser, ReadsTheOffers) {
  TBVXMLParser p;
  ASSERT_TRUE(ParseParts(p,
                         "<Localization Status=\"258\" CurrentID=\"33\">"
                         "<MenuItem MenuID=\"33\" Title=\"France\" IconID=\"1\"/>"
                         "<MenuItem MenuID=\"44\" IconID=\"1\"/>"
                         "<MenuItem MenuID=\"55\" Title=\"Deutschland\" IconID=\"2\"/>"
                         "</Localization>"));
  TBVXMLLocalizationParser* l = p.GetLocalizationParser();
  ASSERT_NE(nullptr, l);
  // Status 258 comes out as 2, its low byte.
  EXPECT_EQ(2, l->status);
  EXPECT_EQ(33, l->currentID);
  // itemCount includes the item without a Title.
  EXPECT_EQ(3, l->itemCount);
  int id = 0;
  int icon = 0;
  TMAString title;
  ASSERT_TRUE(l->FirstMenuItem(&id, title, &icon));
  EXPECT_STREQ("France", title.GetString());
  // The item without a Title makes NextMenuItem return false, while the cursor moves on to the
  // third item.
  EXPECT_FALSE(l->NextMenuItem(&id, title, &icon));
  ASSERT_TRUE(l->NextMenuItem(&id, title, &icon));
  EXPECT_EQ(55, id);
  // Past the last item NextMenuItem returns false.
  EXPECT_FALSE(l->NextMenuItem(&id, title, &icon));

  // Refused: a comment among the children, no MenuItem, a missing Status, and a missing CurrentID.
  const char* failing[] = {
      "<Localization Status=\"1\" CurrentID=\"1\"><!-- c --><MenuItem MenuID=\"1\" Title=\"t\" "
      "IconID=\"1\"/>"
      "</Localization>",
      "<Localization Status=\"1\" CurrentID=\"1\"/>",
      "<Localization CurrentID=\"1\"><MenuItem MenuID=\"1\" Title=\"t\" "
      "IconID=\"1\"/></Localization>",
      "<Localization Status=\"1\"><MenuItem MenuID=\"1\" Title=\"t\" IconID=\"1\"/></Localization>",
  };
  for (const char* text : failing) EXPECT_FALSE(ParseParts(p, text)) << text;
}

}  // namespace
