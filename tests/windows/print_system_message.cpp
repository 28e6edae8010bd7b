// Prints the system message for an error number, formed as the launcher forms
// it, so that end-to-end tests compare with this system's own wording.
//
//   print_system_message.exe NUMBER   (decimal, or hexadecimal with 0x)
//
// Standard output gets the text in UTF-8 and nothing after it: the message in
// US English, else in the language Windows chooses, without the carriage
// returns and line feeds at its end; "winapi error #" and the number when
// there is none. Exit status 0, or 2 for a missing or malformed number.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* units, int count) {
  if (count == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, units, count, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, units, count, out.data(), size, nullptr, nullptr);
  return out;
}

std::string messageText(DWORD number) {
  const DWORD flags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_IGNORE_INSERTS;
  wchar_t buffer[300];
  for (const DWORD language : {DWORD{0x409}, DWORD{0}}) {
    DWORD count = FormatMessageW(flags, nullptr, number, language, buffer, 300, nullptr);
    if (count == 0) continue;
    while (count > 0 && (buffer[count - 1] == L'\r' || buffer[count - 1] == L'\n')) --count;
    return utf8(buffer, static_cast<int>(count));
  }
  return "winapi error #" + std::to_string(number);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  wchar_t* end = nullptr;
  const unsigned long number = std::wcstoul(argv[1], &end, 0);
  if (end == argv[1] || *end != L'\0') return 2;
  const std::string text = messageText(static_cast<DWORD>(number));
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
  return 0;
}
