// The launcher's entry function: one run, then the end of the process with
// the run's exit status.
#include "run.h"
#include "windows_api.h"

int main() {
  launcher::WindowsApi& api = launcher::realWindowsApi();
  const std::uint32_t status = launcher::runLauncher(api);
  api.SetLastError(0);
  api.ExitProcess(status);
  return 0;  // not reached: ExitProcess does not return
}
