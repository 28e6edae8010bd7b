#include "agent_process.h"

#include <array>
#include <mutex>
#include <string_view>
#include <utility>

#include "agent_lookup.h"
#include "batch_command_line.h"
#include "command_line.h"
#include "environment.h"
#include "text.h"

namespace launcher {
namespace {

constexpr std::string_view kNullDevice = "NUL";
constexpr std::string_view kOpenOperation = "open";
constexpr std::string_view kStartOperation = "fork/exec";
constexpr std::string_view kCmdExe = "cmd.exe";
constexpr std::uint32_t kSystemDirectoryCapacity = 260;

// Held while inheritable handles exist, so that no other process creation in
// this process could inherit them.
std::mutex inheritableHandlesLock;

// Closing is never reported; like every call it starts from last error 0.
void closeHandle(WindowsApi& api, Handle handle) {
  api.SetLastError(0);
  api.CloseHandle(handle);
}

void closeAll(WindowsApi& api, const std::vector<Handle>& handles) {
  for (Handle handle : handles) closeHandle(api, handle);
}

// The null device, not inheritable: GENERIC_READ for input, GENERIC_WRITE for
// output and error.
Result<Handle> openNullDevice(WindowsApi& api, std::uint32_t access) {
  const std::u16string name = terminatedWide(kNullDevice).value;
  api.SetLastError(0);
  Handle handle =
      api.CreateFileW(name.c_str(), access, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE,
                      win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL);
  if (handle == win::INVALID_HANDLE_VALUE) {
    return {nullptr, Failure::pathFailure(kOpenOperation, kNullDevice, lastErrorFailure(api))};
  }
  return {handle, Failure()};
}

// The handle for one child slot: the stream's own, or the null device opened
// for it and noted among the handles to close after the start.
Result<Handle> childHandle(WindowsApi& api, const ChildStream& stream, std::uint32_t access,
                           std::vector<Handle>& toClose) {
  if (stream) return {*stream, Failure()};
  Result<Handle> device = openNullDevice(api, access);
  if (!device.err) toClose.push_back(device.value);
  return device;
}

// The full path of cmd.exe in the system directory.
Result<std::string> systemCmdPath(WindowsApi& api) {
  std::u16string buffer(kSystemDirectoryCapacity, u'\0');
  for (;;) {
    api.SetLastError(0);
    const std::uint32_t length =
        api.GetSystemDirectoryW(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    if (length == 0) return {{}, lastErrorFailure(api)};
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.assign(length, u'\0');  // too small: length is the size needed
  }
  std::string path = fromWide(buffer);
  if (path.empty() || path.back() != '\\') path += '\\';
  path += kCmdExe;
  return {std::move(path), Failure()};
}

struct CreatedProcess {
  Handle process = nullptr;
  std::uint32_t processId = 0;
};

// Creates the agent's process; on failure gives the reason and leaves no
// process and none of its own handles open.
Result<CreatedProcess> createProcess(WindowsApi& api, const std::string& foundPath,
                                     const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment,
                                     const std::array<Handle, 3>& slots) {
  Result<std::u16string> applicationName = terminatedWide(foundPath);
  if (applicationName.err) return {{}, applicationName.err};

  Result<std::u16string> commandLine;
  if (isBatchFile(foundPath)) {
    // cmd.exe is started directly, with a command line that keeps every
    // character of the path and the arguments as data.
    Result<std::string> line = batchCommandLine(foundPath, arguments);
    if (line.err) return {{}, line.err};
    Result<std::string> cmdPath = systemCmdPath(api);
    if (cmdPath.err) return {{}, cmdPath.err};
    applicationName = terminatedWide(cmdPath.value);
    if (applicationName.err) return {{}, applicationName.err};
    commandLine = terminatedWide(line.value);
  } else {
    // Straight from the arguments: the input is held once as text and once
    // as wide units, never a third time as the command line's text.
    commandLine = wideCommandLine(arguments);
  }
  if (commandLine.err) return {{}, commandLine.err};

  std::lock_guard<std::mutex> lock(inheritableHandlesLock);
  // Inheritable duplicates for the slots input, output, error; closed when
  // this returns, standard error's first. The agent keeps its own copies.
  std::array<Handle, 3> duplicates{};
  auto closeDuplicates = [&] {
    for (auto it = duplicates.rbegin(); it != duplicates.rend(); ++it) {
      if (*it != nullptr) closeHandle(api, *it);
    }
  };
  for (std::size_t index = 0; index < slots.size(); ++index) {
    if (slots[index] == nullptr) continue;
    api.SetLastError(0);
    if (!api.DuplicateHandle(api.GetCurrentProcess(), slots[index], api.GetCurrentProcess(),
                             &duplicates[index], 0, true, win::DUPLICATE_SAME_ACCESS)) {
      Failure reason = lastErrorFailure(api);
      duplicates[index] = nullptr;
      closeDuplicates();
      return {{}, reason};
    }
  }

  win::STARTUPINFOW startupInfo;
  startupInfo.cb = win::kStartupInfoSize;
  startupInfo.dwFlags = win::STARTF_USESTDHANDLES;
  startupInfo.hStdInput = duplicates[0];
  startupInfo.hStdOutput = duplicates[1];
  startupInfo.hStdError = duplicates[2];

  const std::u16string block = environmentBlock(environment);
  win::PROCESS_INFORMATION information;
  api.SetLastError(0);
  if (!api.CreateProcessW(applicationName.value.c_str(), commandLine.value.data(), true,
                          win::CREATE_UNICODE_ENVIRONMENT, block.c_str(), nullptr, &startupInfo,
                          &information)) {
    Failure reason = lastErrorFailure(api);
    closeDuplicates();
    return {{}, reason};
  }
  closeHandle(api, information.hThread);
  closeDuplicates();
  return {{information.hProcess, information.dwProcessId}, Failure()};
}

}  // namespace

AgentCommand makeAgentCommand(std::string path, std::vector<std::string> arguments) {
  AgentCommand command;
  command.arguments.reserve(arguments.size() + 1);
  command.arguments.push_back(path);
  for (std::string& argument : arguments) command.arguments.push_back(std::move(argument));
  command.path = std::move(path);
  return command;
}

void setStandardOutput(AgentCommand& command, const StandardStream& output) {
  command.standardOutput = output.kind == StreamKind::absent ? nullptr : output.handle;
}

Failure startAgent(WindowsApi& api, AgentCommand& command) {
  Result<std::string> found = lookUpAgent(api, command.path);
  if (found.err) return found.err;
  command.path = std::move(found.value);

  // The null devices this start opens, in the order opened.
  std::vector<Handle> toClose;
  std::array<Handle, 3> slots{};
  const std::array<std::pair<const ChildStream*, std::uint32_t>, 3> streams{{
      {&command.standardInput, win::GENERIC_READ},
      {&command.standardOutput, win::GENERIC_WRITE},
      {&command.standardError, win::GENERIC_WRITE},
  }};
  for (std::size_t index = 0; index < streams.size(); ++index) {
    Result<Handle> handle = childHandle(api, *streams[index].first, streams[index].second, toClose);
    if (handle.err) {
      closeAll(api, toClose);
      return handle.err;
    }
    slots[index] = handle.value;
  }

  const std::vector<std::string> environment = mergeDuplicateNames(environmentSnapshot(api));
  Result<CreatedProcess> created =
      createProcess(api, command.path, command.arguments, environment, slots);
  closeAll(api, toClose);
  if (created.err) return Failure::pathFailure(kStartOperation, command.path, created.err);
  command.process = created.value.process;
  command.processId = created.value.processId;
  command.state = AgentState::started;
  return Failure();
}

Failure waitForAgent(WindowsApi& api, AgentCommand& command) {
  api.SetLastError(0);
  const std::uint32_t result = api.WaitForSingleObject(command.process, win::INFINITE);
  if (result == win::WAIT_FAILED) {
    return Failure::callFailure("WaitForSingleObject", lastErrorFailure(api));
  }
  if (result != win::WAIT_OBJECT_0) return Failure::fixedText(kUnexpectedWaitResult);

  ExitState exitState;
  api.SetLastError(0);
  if (!api.GetExitCodeProcess(command.process, &exitState.exitCode)) {
    return Failure::callFailure("GetExitCodeProcess", lastErrorFailure(api));
  }
  api.SetLastError(0);
  if (!api.GetProcessTimes(command.process, &exitState.creationTime, &exitState.exitTime,
                           &exitState.kernelTime, &exitState.userTime)) {
    return Failure::callFailure("GetProcessTimes", lastErrorFailure(api));
  }
  closeHandle(api, command.process);
  command.process = nullptr;
  command.exitState = exitState;
  command.state = AgentState::waited;
  if (exitState.exitCode != 0) return Failure::exitFailure(exitState.exitCode);
  return Failure();
}

Failure runAndWait(WindowsApi& api, AgentCommand& command) {
  if (Failure err = startAgent(api, command)) return err;
  return waitForAgent(api, command);
}

}  // namespace launcher
