#include "local_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "scoped_tz.h"

namespace launcher {
namespace {

using win::SYSTEMTIME;
using win::TIME_ZONE_INFORMATION;

constexpr std::uint32_t kZoneUnknown = 0;   // TIME_ZONE_ID_UNKNOWN
constexpr std::uint32_t kZoneStandard = 1;  // TIME_ZONE_ID_STANDARD
constexpr std::uint32_t kZoneDaylight = 2;  // TIME_ZONE_ID_DAYLIGHT

SYSTEMTIME ruleDate(int month, int dayOfWeek, int day, int hour, int minute = 0, int second = 0) {
  SYSTEMTIME date;
  date.wMonth = static_cast<std::uint16_t>(month);
  date.wDayOfWeek = static_cast<std::uint16_t>(dayOfWeek);
  date.wDay = static_cast<std::uint16_t>(day);
  date.wHour = static_cast<std::uint16_t>(hour);
  date.wMinute = static_cast<std::uint16_t>(minute);
  date.wSecond = static_cast<std::uint16_t>(second);
  return date;
}

TIME_ZONE_INFORMATION zoneInfo(int bias, int standardBias, int daylightBias,
                               SYSTEMTIME standardDate, SYSTEMTIME daylightDate) {
  TIME_ZONE_INFORMATION info;
  info.Bias = bias;
  info.StandardBias = standardBias;
  info.DaylightBias = daylightBias;
  info.StandardDate = standardDate;
  info.DaylightDate = daylightDate;
  return info;
}

// The rules that Windows reports for real zones.
const TIME_ZONE_INFORMATION kCentralEurope =
    zoneInfo(-60, 0, -60, ruleDate(10, 0, 5, 3), ruleDate(3, 0, 5, 2));
const TIME_ZONE_INFORMATION kEasternUs =
    zoneInfo(300, 0, -60, ruleDate(11, 0, 1, 2), ruleDate(3, 0, 2, 2));
const TIME_ZONE_INFORMATION kEasternAustralia =
    zoneInfo(-600, 0, -60, ruleDate(4, 0, 1, 3), ruleDate(10, 0, 1, 2));
const TIME_ZONE_INFORMATION kIndia = zoneInfo(-330, 0, 0, SYSTEMTIME{}, SYSTEMTIME{});

// Seconds since 1970 of a UTC reading, by the C library.
std::int64_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&tm));
}

std::string localHeader(std::uint32_t result, const TIME_ZONE_INFORMATION& info,
                        std::int64_t moment) {
  const ZoneSetting zone = zoneSettingFrom(result, info);
  return lineHeader(civilTime(moment + offsetAt(zone, moment)));
}

TEST(ZoneSetting, TakesItsFormFromTheZoneInformation) {
  const ZoneSetting invalid = zoneSettingFrom(win::TIME_ZONE_ID_INVALID, kCentralEurope);
  EXPECT_EQ(invalid.form, ZoneSetting::Form::utc);
  EXPECT_EQ(invalid.standardOffset, 0);

  TIME_ZONE_INFORMATION india = kIndia;
  india.StandardBias = 7;
  india.DaylightBias = -60;
  india.DaylightDate = ruleDate(3, 0, 5, 2);
  const ZoneSetting fixed = zoneSettingFrom(kZoneUnknown, india);
  EXPECT_EQ(fixed.form, ZoneSetting::Form::fixed);
  EXPECT_EQ(fixed.standardOffset, 330 * 60);

  TIME_ZONE_INFORMATION odd = kCentralEurope;
  odd.StandardBias = 15;
  const ZoneSetting daylight = zoneSettingFrom(kZoneStandard, odd);
  EXPECT_EQ(daylight.form, ZoneSetting::Form::daylight);
  EXPECT_EQ(daylight.standardOffset, 45 * 60);
  EXPECT_EQ(daylight.daylightOffset, 120 * 60);
}

TEST(ZoneSetting, AddsTheMinutesAsWindowsDoesIn32Bits) {
  TIME_ZONE_INFORMATION info = kCentralEurope;
  info.Bias = INT32_MAX;
  info.StandardBias = 1;
  info.DaylightBias = 2;
  const ZoneSetting zone = zoneSettingFrom(kZoneStandard, info);
  EXPECT_EQ(zone.standardOffset, -std::int64_t{INT32_MIN} * 60);
  EXPECT_EQ(zone.daylightOffset, -(std::int64_t{INT32_MIN} + 1) * 60);
}

struct StampCase {
  const char* what;
  std::uint32_t result;
  TIME_ZONE_INFORMATION info;
  std::int64_t moment;
  const char* header;
};

TIME_ZONE_INFORMATION withStandardBias(TIME_ZONE_INFORMATION info, int standardBias,
                                       int daylightBias) {
  info.StandardBias = standardBias;
  info.DaylightBias = daylightBias;
  return info;
}

TIME_ZONE_INFORMATION withYears(TIME_ZONE_INFORMATION info, int year) {
  info.StandardDate.wYear = static_cast<std::uint16_t>(year);
  info.DaylightDate.wYear = static_cast<std::uint16_t>(year);
  return info;
}

// Bias 0 with one hour of daylight time, for rule dates of unusual shapes.
TIME_ZONE_INFORMATION plusOneHour(SYSTEMTIME standardDate, SYSTEMTIME daylightDate) {
  return zoneInfo(0, 0, -60, standardDate, daylightDate);
}

// Daylight time from the day before the first Sunday of January (wDay 0),
// standard time from the first Sunday of July.
const TIME_ZONE_INFORMATION kJanuaryDayZero =
    plusOneHour(ruleDate(7, 0, 1, 3), ruleDate(1, 0, 0, 2));

const StampCase kStampCases[] = {
    // Central Europe on the last Sundays of March and October 2021.
    {"march before", kZoneStandard, kCentralEurope, utc(2021, 3, 28, 0, 59, 59),
     "2021/03/28 01:59:59 "},
    {"march after", kZoneStandard, kCentralEurope, utc(2021, 3, 28, 1, 0, 0),
     "2021/03/28 03:00:00 "},
    {"october before", kZoneStandard, kCentralEurope, utc(2021, 10, 31, 0, 59, 59),
     "2021/10/31 02:59:59 "},
    {"october after", kZoneStandard, kCentralEurope, utc(2021, 10, 31, 1, 0, 0),
     "2021/10/31 02:00:00 "},
    // March 2024 ends on a Sunday: the last Sunday is the 31st.
    {"march 2024 before", kZoneStandard, kCentralEurope, utc(2024, 3, 31, 0, 59, 59),
     "2024/03/31 01:59:59 "},
    {"march 2024 after", kZoneStandard, kCentralEurope, utc(2024, 3, 31, 1, 0, 0),
     "2024/03/31 03:00:00 "},
    {"october 2024 after", kZoneStandard, kCentralEurope, utc(2024, 10, 27, 1, 0, 0),
     "2024/10/27 02:00:00 "},
    // The call's own statement of the zone in force is not consulted.
    {"winter said daylight", kZoneDaylight, kCentralEurope, utc(2021, 1, 15, 12, 0, 0),
     "2021/01/15 13:00:00 "},
    {"summer said unknown", kZoneUnknown, kCentralEurope, utc(2021, 7, 15, 12, 0, 0),
     "2021/07/15 14:00:00 "},
    // A rule date's wYear does not make it an absolute date.
    {"rule dates with a year", kZoneStandard, withYears(kCentralEurope, 2019),
     utc(2021, 3, 28, 1, 0, 0), "2021/03/28 03:00:00 "},

    // Southern hemisphere: daylight time from October to April, across the new year.
    {"southern new year eve", kZoneStandard, kEasternAustralia, utc(2021, 12, 31, 12, 59, 59),
     "2021/12/31 23:59:59 "},
    {"southern new year", kZoneStandard, kEasternAustralia, utc(2021, 12, 31, 13, 0, 0),
     "2022/01/01 00:00:00 "},
    {"southern april before", kZoneStandard, kEasternAustralia, utc(2022, 4, 2, 15, 59, 59),
     "2022/04/03 02:59:59 "},
    {"southern april after", kZoneStandard, kEasternAustralia, utc(2022, 4, 2, 16, 0, 0),
     "2022/04/03 02:00:00 "},
    {"southern winter", kZoneStandard, kEasternAustralia, utc(2022, 7, 1, 0, 0, 0),
     "2022/07/01 10:00:00 "},
    {"southern october before", kZoneStandard, kEasternAustralia, utc(2022, 10, 1, 15, 59, 59),
     "2022/10/02 01:59:59 "},
    {"southern october after", kZoneStandard, kEasternAustralia, utc(2022, 10, 1, 16, 0, 0),
     "2022/10/02 03:00:00 "},

    // No daylight rule: UTC+5:30 all year, whatever the other biases hold.
    {"india january", kZoneUnknown, kIndia, utc(2021, 1, 15, 12, 0, 0), "2021/01/15 17:30:00 "},
    {"india july", kZoneUnknown, kIndia, utc(2021, 7, 15, 18, 30, 0), "2021/07/16 00:00:00 "},
    {"india with daylight bias", kZoneUnknown, withStandardBias(kIndia, 30, -60),
     utc(2021, 7, 15, 18, 30, 0), "2021/07/16 00:00:00 "},

    // The query failed: UTC, whatever the structure holds.
    {"invalid", win::TIME_ZONE_ID_INVALID, kIndia, utc(2021, 7, 15, 18, 30, 0),
     "2021/07/15 18:30:00 "},
    {"invalid with a rule", win::TIME_ZONE_ID_INVALID, kCentralEurope, utc(2021, 7, 15, 18, 30, 0),
     "2021/07/15 18:30:00 "},

    // An hour of 24 carries into the next day: the Monday after the last Sunday.
    {"hour 24 before", kZoneStandard, plusOneHour(ruleDate(10, 0, 5, 3), ruleDate(3, 0, 5, 24)),
     utc(2021, 3, 28, 23, 59, 59), "2021/03/28 23:59:59 "},
    {"hour 24 after", kZoneStandard, plusOneHour(ruleDate(10, 0, 5, 3), ruleDate(3, 0, 5, 24)),
     utc(2021, 3, 29, 0, 0, 0), "2021/03/29 01:00:00 "},
    // October 2021 ends on a Sunday: hour 24 carries into November.
    {"hour 24 into november before", kZoneStandard,
     plusOneHour(ruleDate(10, 0, 5, 24), ruleDate(3, 0, 5, 2)), utc(2021, 10, 31, 22, 59, 59),
     "2021/10/31 23:59:59 "},
    {"hour 24 into november after", kZoneStandard,
     plusOneHour(ruleDate(10, 0, 5, 24), ruleDate(3, 0, 5, 2)), utc(2021, 10, 31, 23, 0, 0),
     "2021/10/31 23:00:00 "},
    // Ten days of hours carry the last Sunday of December 2021 into January
    // 2022: that transition belongs to the year before the moment's.
    {"into the next year before", kZoneStandard,
     plusOneHour(ruleDate(6, 0, 1, 2), ruleDate(12, 0, 5, 240)), utc(2022, 1, 4, 23, 59, 59),
     "2022/01/04 23:59:59 "},
    {"into the next year after", kZoneStandard,
     plusOneHour(ruleDate(6, 0, 1, 2), ruleDate(12, 0, 5, 240)), utc(2022, 1, 5, 0, 0, 0),
     "2022/01/05 01:00:00 "},
    // Day 0 of January lies in December of the year before: the first Sunday
    // of January 2022 is the 2nd, so this rule takes effect on 26 December
    // 2021, a change that belongs to the year after the moment's.
    {"january day 0 in december before", kZoneStandard, kJanuaryDayZero,
     utc(2021, 12, 26, 1, 59, 59), "2021/12/26 01:59:59 "},
    {"january day 0 in december after", kZoneStandard, kJanuaryDayZero, utc(2021, 12, 26, 2, 0, 0),
     "2021/12/26 03:00:00 "},
    {"january day 0 in december a day later", kZoneStandard, kJanuaryDayZero,
     utc(2021, 12, 27, 2, 0, 0), "2021/12/27 03:00:00 "},
    // Day 5 in a month with four such weekdays is the fourth: Saturdays of
    // February are five in 2020 (a leap year) and four in 2021.
    {"fifth saturday exists", kZoneStandard,
     plusOneHour(ruleDate(11, 0, 1, 2), ruleDate(2, 6, 5, 2)), utc(2020, 2, 29, 2, 0, 0),
     "2020/02/29 03:00:00 "},
    {"fifth saturday not yet", kZoneStandard,
     plusOneHour(ruleDate(11, 0, 1, 2), ruleDate(2, 6, 5, 2)), utc(2020, 2, 29, 1, 59, 59),
     "2020/02/29 01:59:59 "},
    {"only four saturdays", kZoneStandard, plusOneHour(ruleDate(11, 0, 1, 2), ruleDate(2, 6, 5, 2)),
     utc(2021, 2, 27, 2, 0, 0), "2021/02/27 03:00:00 "},
    // Day 0 lies a week before the first such weekday: in the month before.
    {"day 0 carries back", kZoneStandard, plusOneHour(ruleDate(10, 0, 5, 3), ruleDate(4, 0, 0, 2)),
     utc(2021, 3, 28, 2, 0, 0), "2021/03/28 03:00:00 "},
    {"day 0 not yet", kZoneStandard, plusOneHour(ruleDate(10, 0, 5, 3), ruleDate(4, 0, 0, 2)),
     utc(2021, 3, 28, 1, 59, 59), "2021/03/28 01:59:59 "},
    // Equal months: StandardDate is the first date of the year, so daylight
    // time lasts from the last Sunday of March to the first of the next March.
    {"equal months june", kZoneStandard, plusOneHour(ruleDate(3, 0, 1, 2), ruleDate(3, 0, 5, 2)),
     utc(2021, 6, 1, 12, 0, 0), "2021/06/01 13:00:00 "},
    {"equal months between", kZoneStandard, plusOneHour(ruleDate(3, 0, 1, 2), ruleDate(3, 0, 5, 2)),
     utc(2021, 3, 10, 12, 0, 0), "2021/03/10 12:00:00 "},
    {"equal months february", kZoneStandard,
     plusOneHour(ruleDate(3, 0, 1, 2), ruleDate(3, 0, 5, 2)), utc(2021, 2, 10, 12, 0, 0),
     "2021/02/10 13:00:00 "},
    // Eastern United States: second Sunday of March, first of November.
    {"new york march after", kZoneStandard, kEasternUs, utc(2021, 3, 14, 7, 0, 0),
     "2021/03/14 03:00:00 "},
    {"new york november before", kZoneStandard, kEasternUs, utc(2021, 11, 7, 5, 59, 59),
     "2021/11/07 01:59:59 "},
    {"new york november after", kZoneStandard, kEasternUs, utc(2021, 11, 7, 6, 0, 0),
     "2021/11/07 01:00:00 "},
};

TEST(LocalTime, StampsByTheZoneRule) {
  for (const StampCase& c : kStampCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(localHeader(c.result, c.info, c.moment), c.header);
  }
}

TEST(LineHeader, PadsEveryFieldAndNeverCutsTheYear) {
  struct {
    CivilTime time;
    const char* header;
  } const cases[] = {
      {{2021, 11, 28, 17, 4, 9}, "2021/11/28 17:04:09 "},
      {{2021, 3, 7, 9, 5, 2}, "2021/03/07 09:05:02 "},
      {{999, 1, 1, 0, 0, 0}, "0999/01/01 00:00:00 "},
      {{10000, 12, 31, 23, 59, 59}, "10000/12/31 23:59:59 "},
      {{60056, 5, 28, 5, 36, 10}, "60056/05/28 05:36:10 "},
  };
  for (const auto& c : cases) EXPECT_EQ(lineHeader(c.time), c.header);
}

TEST(CivilTime, FollowsTheProlepticGregorianCalendar) {
  struct {
    std::int64_t seconds;
    const char* header;
  } const cases[] = {
      {0, "1970/01/01 00:00:00 "},
      {-1, "1969/12/31 23:59:59 "},
      {951782400, "2000/02/29 00:00:00 "},   // a leap day of a 400th year
      {4107456000, "2100/02/28 00:00:00 "},  // 2100 is no leap year
      {4107542400, "2100/03/01 00:00:00 "},
      {253402300799, "9999/12/31 23:59:59 "},
      {253402300800, "10000/01/01 00:00:00 "},  // five digits, in full
      {-11644473600, "1601/01/01 00:00:00 "},   // the start of file time
      {-11644473601, "1600/12/31 23:59:59 "},   // before it, by a negative offset
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(lineHeader(civilTime(c.seconds)), c.header);
  }
}

TEST(SecondsFromFileTime, DropsTheFractionOfASecond) {
  EXPECT_EQ(secondsFromFileTime(0), -11644473600);
  EXPECT_EQ(secondsFromFileTime(132825926490000000ULL), utc(2021, 11, 28, 17, 4, 9));
  EXPECT_EQ(secondsFromFileTime(132825926499999999ULL), utc(2021, 11, 28, 17, 4, 9));
  // The largest file time lies in the year 60056.
  EXPECT_EQ(lineHeader(civilTime(secondsFromFileTime(UINT64_MAX))), "60056/05/28 05:36:10 ");
}

// The C library's local reading of a moment under the current TZ.
CivilTime nativeLocal(std::int64_t moment) {
  const std::time_t t = static_cast<std::time_t>(moment);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::int64_t nativeOffset(std::int64_t moment) {
  const std::time_t t = static_cast<std::time_t>(moment);
  std::tm tm{};
  localtime_r(&t, &tm);
  return static_cast<std::int64_t>(timegm(&tm)) - moment;
}

// The moments where the C library's offset changes, found by bisection from
// one day to the next.
std::vector<std::int64_t> nativeTransitions(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> found;
  for (std::int64_t day = from; day < to; day += 86400) {
    if (nativeOffset(day) == nativeOffset(day + 86400)) continue;
    std::int64_t low = day, high = day + 86400;  // offset(low) != offset(high)
    while (high - low > 1) {
      const std::int64_t middle = low + (high - low) / 2;
      (nativeOffset(middle) == nativeOffset(low) ? low : high) = middle;
    }
    found.push_back(high);
  }
  return found;
}

struct RealZone {
  const char* tz;
  TIME_ZONE_INFORMATION info;
  int transitionsPerYear;
};

// Each zone's current rule holds from before 2010 on.
const RealZone kRealZones[] = {
    {"Europe/Berlin", kCentralEurope, 2},
    {"America/New_York", kEasternUs, 2},
    {"Australia/Sydney", kEasternAustralia, 2},
    {"Asia/Kolkata", kIndia, 0},
};

TEST(LocalTime, AgreesWithTheCLibraryForRealZones) {
  const std::int64_t from = utc(2010, 1, 1, 0, 0, 0);
  const std::int64_t to = utc(2036, 1, 1, 0, 0, 0);
  for (const RealZone& real : kRealZones) {
    SCOPED_TRACE(real.tz);
    ScopedTz tz(real.tz);
    const ZoneSetting zone = zoneSettingFrom(kZoneStandard, real.info);
    auto check = [&](std::int64_t moment) {
      const CivilTime expected = nativeLocal(moment);
      const std::string header = lineHeader(civilTime(moment + offsetAt(zone, moment)));
      ASSERT_EQ(header, lineHeader(expected)) << "at " << moment;
    };

    // A stride that is no divisor of a day, so every time of day comes up.
    for (std::int64_t moment = from; moment < to; moment += 11831) {
      ASSERT_NO_FATAL_FAILURE(check(moment));
    }
    // The seconds on both sides of every change the C library knows of.
    const std::vector<std::int64_t> transitions = nativeTransitions(from, to);
    EXPECT_EQ(transitions.size(), static_cast<std::size_t>(26 * real.transitionsPerYear));
    for (const std::int64_t moment : transitions) {
      for (std::int64_t delta = -2; delta <= 1; ++delta) {
        ASSERT_NO_FATAL_FAILURE(check(moment + delta));
      }
    }
    // Every hour around each turn of the year, where the southern zone needs
    // the transitions of the year before.
    for (int year = 2010; year <= 2035; ++year) {
      const std::int64_t newYear = utc(year, 1, 1, 0, 0, 0);
      for (std::int64_t moment = newYear - 2 * 86400; moment < newYear + 2 * 86400;
           moment += 3600) {
        ASSERT_NO_FATAL_FAILURE(check(moment));
      }
    }
  }
}

}  // namespace
}  // namespace launcher
