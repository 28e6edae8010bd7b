// Failure values: what an operation that fails gives back beside its result.
//
// A failure value is immutable and cheap to copy; the empty value means none.
// It is made by the operation that fails and handed up unchanged; its only
// reading operation is its text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "windows_api.h"

namespace launcher {

// Fixed phrases of the launcher's own failures.
inline constexpr std::string_view kInvalidArgument = "invalid argument";
inline constexpr std::string_view kPermissionDenied = "permission denied";
inline constexpr std::string_view kFileDoesNotExist = "file does not exist";
inline constexpr std::string_view kUnexpectedWaitResult =
    "os: unexpected result from WaitForSingleObject";
inline constexpr std::string_view kInputTooLarge = "input buffer too large";

// The launcher's own error numbers: 0x20000000 to 0x20000082. Bit 29 is the
// range that Windows leaves to applications, so no system error collides.
inline constexpr std::uint32_t kFixedTextFirst = 0x20000000;
inline constexpr std::uint32_t kFixedTextLast = 0x20000082;
// The number whose text is "invalid argument".
inline constexpr std::uint32_t kInvalidArgumentNumber = 0x20000027;

class Failure {
 public:
  // None.
  Failure() = default;

  // A system error number; its text is the system message for it.
  static Failure systemError(std::uint32_t number);
  // A phrase shown as it stands.
  static Failure fixedText(std::string_view phrase);
  // "operation path: reason"
  static Failure pathFailure(std::string_view operation, std::string_view path, Failure reason);
  // "function: reason"
  static Failure callFailure(std::string_view function, Failure reason);
  // "exec: " + the quoted path + ": " + reason
  static Failure lookupFailure(std::string_view path, Failure reason);
  // "exit status " + the code in unsigned decimal; the code is never 0.
  static Failure exitFailure(std::uint32_t exitCode);

  explicit operator bool() const { return node_ != nullptr; }

  // The text that the failure line shows. A system error number outside the
  // launcher's own range asks Windows for its message now, not when it was made.
  std::string text(WindowsApi& api) const;

 private:
  struct Node;
  explicit Failure(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// A result together with the failure value that tells whether it is valid.
template <class T>
struct Result {
  T value{};
  Failure err;
};

// The failure of the Windows call that has just reported failure: its last
// error as a system error number, or "invalid argument" when the last error
// is 0. Read it right after the call, before anything else runs.
Failure lastErrorFailure(WindowsApi& api);

// The text of a system error number (the launcher's own phrase, the system
// message in US English or the system's choice, or "winapi error #N").
std::string systemErrorText(WindowsApi& api, std::uint32_t number);

// The quoted form of a text, as a lookup failure shows its path.
std::string quoted(std::string_view text);

}  // namespace launcher
