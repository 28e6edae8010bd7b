// The launcher's entry function: one run, then the end of the process with
// the run's exit status.
#include "run.h"
#include "windows_api.h"

int main() {
  launcher::WindowsApi& api = launcher::realWindowsApi();
  api.ExitProcess(launcher::runLauncher(api));
  return 0;  // not reached: ExitProcess does not return
}
