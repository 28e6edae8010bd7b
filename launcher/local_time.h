// Local time for the failure line's stamp: the zone setting that Windows
// reports, the offset in force at a moment, the civil date and the header.
// Pure arithmetic; every moment is in whole seconds since 1970-01-01 UTC.
#pragma once

#include <cstdint>
#include <string>

#include "windows_api.h"

namespace launcher {

struct ZoneSetting {
  enum class Form { utc, fixed, daylight };
  Form form = Form::utc;
  // Seconds east of UTC (local time = UTC + offset). The only offset of the
  // utc and fixed forms is standardOffset.
  std::int64_t standardOffset = 0;
  std::int64_t daylightOffset = 0;
  // The change into standard time and the change into daylight time, read in
  // the weekday-of-month form: wMonth, wDayOfWeek, wDay (5 is the last),
  // wHour, wMinute, wSecond.
  win::SYSTEMTIME standardDate;
  win::SYSTEMTIME daylightDate;
};

// The setting from what GetTimeZoneInformation returned and filled in: UTC when
// it returned TIME_ZONE_ID_INVALID, fixed at -Bias when StandardDate.wMonth is
// 0, otherwise with daylight time.
ZoneSetting zoneSettingFrom(std::uint32_t result, const win::TIME_ZONE_INFORMATION& info);

// The offset in force at the moment: for daylight time, the zone entered by the
// last transition not later than the moment, the rule's two transitions of
// each year following one another year by year.
std::int64_t offsetAt(const ZoneSetting& zone, std::int64_t moment);

// Whole seconds since 1970 from a file time (100 ns units since 1601); the
// fraction of a second is dropped.
std::int64_t secondsFromFileTime(std::uint64_t fileTime);

struct CivilTime {
  std::int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The date and time of day in the proleptic Gregorian calendar.
CivilTime civilTime(std::int64_t seconds);

// "YYYY/MM/DD hh:mm:ss ", the year zero-padded to four digits and never cut.
std::string lineHeader(const CivilTime& time);

}  // namespace launcher
