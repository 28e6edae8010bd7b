#include "run.h"

#include <utility>
#include <vector>

#include "agent_lookup.h"
#include "agent_process.h"
#include "failure_line.h"
#include "standard_input.h"
#include "text.h"
#include "windows_path.h"

namespace launcher {
namespace {

// The argument's format; "%v" stands for the trimmed input.
constexpr std::string_view kIdpArgumentFormat = "--idpUrl=%v";
constexpr std::string_view kPlaceholder = "%v";

// No critical-error, fault or missing-file dialog; the agent inherits this.
constexpr std::uint32_t kQuietErrorMode =
    win::SEM_FAILCRITICALERRORS | win::SEM_NOGPFAULTERRORBOX | win::SEM_NOOPENFILEERRORBOX;

// The handler runs on a thread of its own that the system starts for each
// event; it only needs the seam to end the process.
WindowsApi* handlerApi = nullptr;

bool consoleCtrlHandler(std::uint32_t ctrlType) {
  return handlerApi != nullptr && handleConsoleEvent(*handlerApi, ctrlType);
}

// The agent's argument list: idpURL alone, moved, not copied.
std::vector<std::string> argumentList(std::string idpURL) {
  std::vector<std::string> arguments;
  arguments.push_back(std::move(idpURL));
  return arguments;
}

}  // namespace

StandardStreams startUp(WindowsApi& api) {
  // The first call reads the mode the process started with.
  api.SetLastError(0);
  std::uint32_t startMode = api.SetErrorMode(win::SEM_NOGPFAULTERRORBOX);
  api.SetLastError(0);
  api.SetErrorMode(startMode | kQuietErrorMode);

  handlerApi = &api;
  api.SetLastError(0);
  api.SetConsoleCtrlHandler(consoleCtrlHandler, true);

  // Each stream is judged once, input first; of standard output only its
  // absence matters later.
  StandardStreams streams;
  streams.input = takeStandardStream(api, win::STD_INPUT_HANDLE);
  streams.output = takeStandardStream(api, win::STD_OUTPUT_HANDLE);
  streams.error = takeStandardStream(api, win::STD_ERROR_HANDLE);
  return streams;
}

std::string buildIdpArgument(std::string_view stdinText) {
  std::size_t at = kIdpArgumentFormat.find(kPlaceholder);
  std::string idpURL(kIdpArgumentFormat.substr(0, at));
  idpURL += stdinText;
  idpURL += kIdpArgumentFormat.substr(at + kPlaceholder.size());
  return idpURL;
}

Failure road(WindowsApi& api, const StandardStreams& streams) {
  auto [ex, err] = executablePath(api);
  if (err) return err;
  std::string baseDir = directoryPart(ex);

  // The input is held in one place at a time: the gathered bytes end with
  // this block, once the argument is built from them.
  std::string idpURL;
  {
    Result<std::string> input = readStandardInput(api, streams.input);
    if (input.err) return input.err;
    const std::string& stdinBytes = input.value;
    // `stdin` itself is taken by the C library.
    std::string_view stdinText = trimWhiteSpace(stdinBytes);
    idpURL = buildIdpArgument(stdinText);
  }
  std::string agentExe = joinPath(baseDir, kAgentFileName);

  AgentCommand cmd = makeAgentCommand(agentExe, argumentList(std::move(idpURL)));
  setStandardOutput(cmd, streams.output);
  Failure cmdErr = runAndWait(api, cmd);
  return cmdErr;
}

bool handleConsoleEvent(WindowsApi& api, std::uint32_t ctrlType) {
  if (ctrlType != win::CTRL_C_EVENT && ctrlType != win::CTRL_BREAK_EVENT) return false;
  api.SetLastError(0);
  api.ExitProcess(kExitInterrupted);
  return true;
}

std::uint32_t runLauncher(WindowsApi& api) {
  StandardStreams streams = startUp(api);
  Failure failure = road(api, streams);
  if (!failure) return kExitSuccess;
  writeFailureLine(api, streams.error, failure);
  return kExitFailure;
}

}  // namespace launcher
