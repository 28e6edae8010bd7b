// One run of the launcher: the start-up, the road of `main`, and its ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "failure.h"
#include "standard_streams.h"

namespace launcher {

// Exit statuses of the launcher.
inline constexpr std::uint32_t kExitSuccess = 0;      // the agent ran and ended with 0
inline constexpr std::uint32_t kExitFailure = 1;      // after the failure line
inline constexpr std::uint32_t kExitInterrupted = 2;  // Ctrl+C or Ctrl+Break

// The agent's file name, beside the launcher's own executable.
inline constexpr std::string_view kAgentFileName = "vemra-saml.exe";

struct StandardStreams {
  StandardStream input, output, error;
};

// Before the road: the error mode, the console-control handler, then the
// standard handles in the order input, output, error.
StandardStreams startUp(WindowsApi& api);

// The agent's one argument: "--idpUrl=" followed by the trimmed input, byte
// for byte. The operand is never read as a format.
std::string buildIdpArgument(std::string_view stdinText);

// The road of `main`: none when the agent ran and ended with exit code 0,
// else the first failure.
Failure road(WindowsApi& api, const StandardStreams& streams);

// The console-control handler: Ctrl+C and Ctrl+Break end the process at once
// with status 2; every other event is left to the system.
bool handleConsoleEvent(WindowsApi& api, std::uint32_t ctrlType);

// The whole run; gives the exit status for ExitProcess.
std::uint32_t runLauncher(WindowsApi& api);

}  // namespace launcher
