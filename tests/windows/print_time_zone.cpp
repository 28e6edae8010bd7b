// Prints the zone information twice: once as the launcher's real seam gives
// it, once as GetTimeZoneInformation itself gives it, so that an end-to-end
// test can require the two to be equal, field by field.
//
//   print_time_zone.exe
//
// Standard output gets one line per field, "seam NAME=VALUE" for the seam's
// copy and then "raw NAME=VALUE" for the call's own structure: the result,
// Bias, StandardName, the eight fields of StandardDate, StandardBias,
// DaylightName, the eight fields of DaylightDate, DaylightBias. Numbers are in
// decimal, names as their 32 units in hexadecimal. The seam's structure is
// filled with a marker first, so that a field it does not copy shows as the
// marker, whatever the zone holds. Exit status 0.
#include "windows_api.h"

// clang-format off: must stay after windows_api.h
#include <windows.h>
// clang-format on

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A value that no field of a zone holds in practice.
constexpr unsigned char kMarker = 0xA5;

std::string units(const char16_t* name) {
  std::string text;
  for (int i = 0; i < 32; ++i) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "%s%04x", i == 0 ? "" : " ", static_cast<unsigned>(name[i]));
    text += unit;
  }
  return text;
}

struct Printer {
  const char* source;
  void field(const char* name, long long value) const {
    std::printf("%s %s=%lld\n", source, name, value);
  }
  void field(const char* name, const std::string& value) const {
    std::printf("%s %s=%s\n", source, name, value.c_str());
  }
  // The fields of a SYSTEMTIME of either kind, under the name of the rule date.
  template <class Date>
  void date(const std::string& name, const Date& d) const {
    field((name + ".wYear").c_str(), d.wYear);
    field((name + ".wMonth").c_str(), d.wMonth);
    field((name + ".wDayOfWeek").c_str(), d.wDayOfWeek);
    field((name + ".wDay").c_str(), d.wDay);
    field((name + ".wHour").c_str(), d.wHour);
    field((name + ".wMinute").c_str(), d.wMinute);
    field((name + ".wSecond").c_str(), d.wSecond);
    field((name + ".wMilliseconds").c_str(), d.wMilliseconds);
  }
  template <class Zone>
  void zone(std::uint32_t result, const Zone& info, const char16_t* standardName,
            const char16_t* daylightName) const {
    field("result", result);
    field("Bias", info.Bias);
    field("StandardName", units(standardName));
    date("StandardDate", info.StandardDate);
    field("StandardBias", info.StandardBias);
    field("DaylightName", units(daylightName));
    date("DaylightDate", info.DaylightDate);
    field("DaylightBias", info.DaylightBias);
  }
};

}  // namespace

int wmain() {
  launcher::win::TIME_ZONE_INFORMATION seam;
  std::memset(static_cast<void*>(&seam), kMarker, sizeof seam);
  const std::uint32_t seamResult = launcher::realWindowsApi().GetTimeZoneInformation(&seam);
  Printer{"seam"}.zone(seamResult, seam, seam.StandardName, seam.DaylightName);

  ::TIME_ZONE_INFORMATION raw{};
  const DWORD rawResult = ::GetTimeZoneInformation(&raw);
  Printer{"raw"}.zone(rawResult, raw, reinterpret_cast<const char16_t*>(raw.StandardName),
                      reinterpret_cast<const char16_t*>(raw.DaylightName));
  std::fflush(stdout);
  return 0;
}
