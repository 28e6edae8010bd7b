// The failure line: one time-stamped line on standard error.
#pragma once

#include "failure.h"
#include "standard_streams.h"

namespace launcher {

// Forms the line for a failure and writes it to standard error in one write
// operation. Whether the write succeeds is not reported; the caller ends the
// process with status 1 right after.
void writeFailureLine(WindowsApi& api, const StandardStream& error, const Failure& failure);

}  // namespace launcher
