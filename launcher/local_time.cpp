#include "local_time.h"

namespace launcher {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Seconds from 1601-01-01, the start of file time, to 1970-01-01.
constexpr std::int64_t kFileTimeEpochSeconds = 11'644'473'600;
constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, with the
// month in 1 to 12 (the civil-days algorithm over 400-year eras).
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2;
  const std::int64_t era = floorDiv(year, 400);
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Sunday 0 to Saturday 6; 1970-01-01 was a Thursday.
std::int64_t weekday(std::int64_t days) { return floorMod(days + 4, 7); }

std::int64_t minutesSum(std::int32_t a, std::int32_t b) {
  // Added as Windows code adds them: 32-bit, wrapping.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The instant in UTC at which a rule date takes effect in a year, its
// wall-clock reading counted in the zone in force before it. A month outside 1
// to 12, a day below 1 or an hour of 24 or more carries by calendar arithmetic.
std::int64_t transitionInstant(std::int64_t year, const win::SYSTEMTIME& date,
                               std::int64_t offsetBefore) {
  const std::int64_t monthIndex = std::int64_t{date.wMonth} - 1;
  const std::int64_t civilYear = year + floorDiv(monthIndex, 12);
  const std::int64_t civilMonth = floorMod(monthIndex, 12) + 1;
  const std::int64_t firstDay = daysFromCivil(civilYear, civilMonth, 1);
  const std::int64_t nextFirstDay = civilMonth == 12 ? daysFromCivil(civilYear + 1, 1, 1)
                                                     : daysFromCivil(civilYear, civilMonth + 1, 1);

  std::int64_t shift = std::int64_t{date.wDayOfWeek} - weekday(firstDay);
  if (shift < 0) shift += 7;
  std::int64_t dayOfMonth;
  if (date.wDay < 5) {
    dayOfMonth = 1 + shift + 7 * (std::int64_t{date.wDay} - 1);
  } else {
    // The last such weekday: the fifth, or the fourth when the month is short.
    dayOfMonth = 29 + shift;
    if (dayOfMonth > nextFirstDay - firstDay) dayOfMonth -= 7;
  }

  const std::int64_t reading = (firstDay + dayOfMonth - 1) * kSecondsPerDay +
                               std::int64_t{date.wHour} * 3600 + std::int64_t{date.wMinute} * 60 +
                               std::int64_t{date.wSecond};
  return reading - offsetBefore;
}

void appendPadded(std::string& out, std::int64_t value, std::size_t width) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  const std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

ZoneSetting zoneSettingFrom(std::uint32_t result, const win::TIME_ZONE_INFORMATION& info) {
  ZoneSetting zone;
  if (result == win::TIME_ZONE_ID_INVALID) return zone;
  if (info.StandardDate.wMonth == 0) {
    zone.form = ZoneSetting::Form::fixed;
    zone.standardOffset = -std::int64_t{info.Bias} * 60;
    return zone;
  }
  zone.form = ZoneSetting::Form::daylight;
  zone.standardOffset = -minutesSum(info.Bias, info.StandardBias) * 60;
  zone.daylightOffset = -minutesSum(info.Bias, info.DaylightBias) * 60;
  zone.standardDate = info.StandardDate;
  zone.daylightDate = info.DaylightDate;
  return zone;
}

std::int64_t offsetAt(const ZoneSetting& zone, std::int64_t moment) {
  if (zone.form != ZoneSetting::Form::daylight) return zone.standardOffset;

  // Ordered by month; with equal months StandardDate comes first.
  const bool daylightFirst = zone.standardDate.wMonth > zone.daylightDate.wMonth;
  const win::SYSTEMTIME& first = daylightFirst ? zone.daylightDate : zone.standardDate;
  const win::SYSTEMTIME& second = daylightFirst ? zone.standardDate : zone.daylightDate;
  const std::int64_t firstEnters = daylightFirst ? zone.daylightOffset : zone.standardOffset;
  const std::int64_t secondEnters = daylightFirst ? zone.standardOffset : zone.daylightOffset;

  // The year before, the moment's year and the year after hold every
  // transition that can decide the moment, carries of up to a year included;
  // before them the zone is the one that the second date entered.
  const std::int64_t year = civilTime(moment).year;
  std::int64_t inForce = secondEnters;
  for (std::int64_t y = year - 1; y <= year + 1; ++y) {
    if (transitionInstant(y, first, secondEnters) <= moment) inForce = firstEnters;
    if (transitionInstant(y, second, firstEnters) <= moment) inForce = secondEnters;
  }
  return inForce;
}

std::int64_t secondsFromFileTime(std::uint64_t fileTime) {
  return static_cast<std::int64_t>(fileTime / kFileTimeUnitsPerSecond) - kFileTimeEpochSeconds;
}

CivilTime civilTime(std::int64_t seconds) {
  const std::int64_t days = floorDiv(seconds, kSecondsPerDay);
  const std::int64_t secondOfDay = seconds - days * kSecondsPerDay;

  // The inverse of daysFromCivil.
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = floorDiv(shifted, 146097);
  const std::int64_t dayOfEra = shifted - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // March is 0
  const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;

  CivilTime time;
  time.year = yearOfEra + era * 400 + (month <= 2);
  time.month = static_cast<int>(month);
  time.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  time.hour = static_cast<int>(secondOfDay / 3600);
  time.minute = static_cast<int>(secondOfDay / 60 % 60);
  time.second = static_cast<int>(secondOfDay % 60);
  return time;
}

std::string lineHeader(const CivilTime& time) {
  std::string header;
  appendPadded(header, time.year, 4);
  header += '/';
  appendPadded(header, time.month, 2);
  header += '/';
  appendPadded(header, time.day, 2);
  header += ' ';
  appendPadded(header, time.hour, 2);
  header += ':';
  appendPadded(header, time.minute, 2);
  header += ':';
  appendPadded(header, time.second, 2);
  header += ' ';
  return header;
}

}  // namespace launcher
