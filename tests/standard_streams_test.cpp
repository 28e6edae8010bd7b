/*
 * Checks that takeStandardStream clears the inherit flag exactly once on the standard error
 * handle, whether that handle is a file, a console, NULL or INVALID_HANDLE_VALUE. It also checks
 * how the handle is classed: by GetConsoleMode for every handle except INVALID_HANDLE_VALUE, which
 * is absent without that call.
 */
#include "standard_streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_windows.h"

namespace launcher {
namespace {

using testing::FakeWindows;

TEST(StandardStream, EachHandleIsMadeNonInheritableAndJudgedOnce) {
  enum class Given { file, console, null, invalid };
  const struct {
    const char* name;
    Given given;
    StreamKind kind;
    std::vector<std::string> calls;
  } rows[] = {
      {"a file or a pipe",
       Given::file,
       StreamKind::stream,
       {"GetStdHandle", "SetHandleInformation", "GetConsoleMode"}},
      {"a console",
       Given::console,
       StreamKind::console,
       {"GetStdHandle", "SetHandleInformation", "GetConsoleMode"}},
      // GetConsoleMode fails on NULL, as on every handle that is no console.
      {"NULL",
       Given::null,
       StreamKind::stream,
       {"GetStdHandle", "SetHandleInformation", "GetConsoleMode"}},
      // Absent, and never asked whether it is a console.
      {"INVALID_HANDLE_VALUE",
       Given::invalid,
       StreamKind::absent,
       {"GetStdHandle", "SetHandleInformation"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeWindows api;
    // Starts from the fake's own standard error handle; the console row registers it in consoles
    // so that GetConsoleMode succeeds on it.
    Handle given = api.stdError;
    if (row.given == Given::console) api.consoles.insert(given);
    if (row.given == Given::null) given = nullptr;
    if (row.given == Given::invalid) given = win::INVALID_HANDLE_VALUE;
    // The fake hands out the chosen handle, so GetStdHandle returns exactly what the row
    // describes.
    api.stdError = given;
    std::vector<std::uint32_t> masks, flags;
    api.onSetHandleInformation = [&](Handle handle, std::uint32_t mask, std::uint32_t flag) {
      EXPECT_EQ(handle, given);
      masks.push_back(mask);
      flags.push_back(flag);
      return true;
    };

    const StandardStream stream = takeStandardStream(api, win::STD_ERROR_HANDLE);
    EXPECT_EQ(stream.handle, given);
    EXPECT_EQ(stream.kind, row.kind);
    EXPECT_EQ(api.calls, row.calls);
    // The single recorded call must set only HANDLE_FLAG_INHERIT, and flag 0 clears it.
    EXPECT_EQ(masks, std::vector<std::uint32_t>{win::HANDLE_FLAG_INHERIT});
    EXPECT_EQ(flags, std::vector<std::uint32_t>{0});
  }
}

}  // namespace
}  // namespace launcher
