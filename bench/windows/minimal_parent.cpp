// The baseline for the launch-cost benchmark: the least a parent can do to run
// the agent. It starts vemra-saml.exe beside itself (or the path given as its
// first argument) with one fixed argument, waits for its end and returns its
// exit code. It reads no input and builds no environment or handles.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  std::wstring agent;
  if (argc > 1) {
    agent = argv[1];
  } else {
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    agent.assign(self, length);
    agent.erase(agent.find_last_of(L'\\') + 1);
    agent += L"vemra-saml.exe";
  }
  std::wstring commandLine = L"\"" + agent + L"\" --idpUrl=https://idp.example.com/sso";

  STARTUPINFOW startupInfo{};
  startupInfo.cb = sizeof startupInfo;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(agent.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startupInfo, &process)) {
    return 1;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}
