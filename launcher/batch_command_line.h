// Starting a batch file safely.
//
// Windows runs a .bat or .cmd file through cmd.exe, which reads the command
// line by its own rules: with the ordinary argument quoting, an `&` in a URL
// ends the command and what follows runs as a command of its own. So a batch
// agent is started as cmd.exe with a command line in which every character of
// the path and of the arguments stays data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "failure.h"

namespace launcher {

// Whether Windows would run the file through cmd.exe: its last extension is
// ".bat" or ".cmd" in any case, also when trailing dots or spaces follow
// (Windows drops those from a file name).
bool isBatchFile(std::string_view path);

// The command line for cmd.exe that runs the batch file with arguments[1...]:
//   cmd.exe /e:ON /v:OFF /d /c ""<batch path>" "<argument>" ..."
// arguments[0] is replaced by the batch path. Inside the quotes every special
// character of cmd.exe is data; each `%` becomes `%%cd:~,%`, which cmd.exe
// reads back as a plain `%`, so no variable expands; trailing backslashes are
// doubled so that the closing quote stays a quote for whatever the batch file
// hands its argument to. Refused with "invalid argument": an argument that
// holds `"` or a control character, and a batch path that holds `"`, `%` or
// `^` or ends in a backslash, since none of them can be kept as data.
Result<std::string> batchCommandLine(std::string_view batchPath,
                                     const std::vector<std::string>& arguments);

}  // namespace launcher
