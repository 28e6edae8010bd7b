// The agent command: starting the agent and waiting for its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "standard_streams.h"
#include "windows_api.h"

namespace launcher {

// made: no process; started: the process is held; waited: the exit state is stored.
enum class AgentState { made, started, waited };

// One of the agent's standard streams. Unset (no value): the start opens the
// null device for it. Set: that handle, duplicated for the agent; NULL gives
// the agent no handle for the stream.
using ChildStream = std::optional<Handle>;

struct ExitState {
  std::uint32_t exitCode = 0;
  // The four process times, in 100 ns units, as GetProcessTimes gives them.
  std::uint64_t creationTime = 0;
  std::uint64_t exitTime = 0;
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
};

// The record of one run of the agent. The agent always gets the launcher's
// environment (duplicate names merged, taken at the start) and starts in the
// launcher's current directory.
struct AgentCommand {
  std::string path;                    // agentExe when made; the found path once started
  std::vector<std::string> arguments;  // the path as made, then the rest; never changed
  ChildStream standardInput;
  ChildStream standardOutput;
  ChildStream standardError;
  AgentState state = AgentState::made;
  Handle process = nullptr;  // held from a successful start to a successful wait
  std::uint32_t processId = 0;
  ExitState exitState;
};

// The agent command for a path and its arguments after the path itself.
// Opens nothing and asks Windows nothing.
AgentCommand makeAgentCommand(std::string path, std::vector<std::string> arguments);

// The agent's standard output: the launcher's own. An absent stream and a NULL
// handle both give the agent no standard-output handle.
void setStandardOutput(AgentCommand& command, const StandardStream& output);

// Looks up the agent, prepares its three standard handles and creates its
// process. On success the record is started and holds the process; on failure
// it holds no process and everything the start opened is closed again.
Failure startAgent(WindowsApi& api, AgentCommand& command);

// Waits without a time limit for the started agent's end and reads its exit
// code: none for 0, an exit failure for any other code. The process handle is
// closed only when the wait succeeds.
Failure waitForAgent(WindowsApi& api, AgentCommand& command);

// Starts the agent and waits for its end; none when it ended with exit code 0.
Failure runAndWait(WindowsApi& api, AgentCommand& command);

}  // namespace launcher
