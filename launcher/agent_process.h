// The agent command: starting the agent and waiting for its end.
#pragma once

#include <string>
#include <vector>

#include "failure.h"
#include "standard_streams.h"

namespace launcher {

struct AgentCommand;  // defined by the owner of this file

// The agent command for a path and its arguments after the path itself.
AgentCommand makeAgentCommand(std::string path, std::vector<std::string> arguments);

// The agent's standard output: the launcher's own (absent gives none).
void setStandardOutput(AgentCommand& command, const StandardStream& output);

// Starts the agent and waits for its end; none when it ended with exit code 0.
Failure runAndWait(WindowsApi& api, AgentCommand& command);

}  // namespace launcher
