// Text is a byte string read as UTF-8; wide text is UTF-16 as Windows takes it.
// These are the only conversions between the two.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "failure.h"

namespace launcher {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodeStep {
  char32_t codePoint;
  std::size_t width;  // 1 to 4 bytes
};

// Reads one code point at position (< text.size()). A byte that does not begin
// a complete well-formed sequence gives U+FFFD of width 1.
DecodeStep decodeStep(std::string_view text, std::size_t position);

// Appends the UTF-8 form of a Unicode scalar value.
void appendUtf8(std::string& out, char32_t codePoint);

// The text without white space at either end: a part of the input, not a copy.
std::string_view trimWhiteSpace(std::string_view text);

// Wide text ending in one zero unit, for everything handed to Windows as a
// name, path or command line. A text that holds a NUL byte is refused with
// "invalid argument" and gives no wide text.
Result<std::u16string> terminatedWide(std::string_view text);

// Why the terminated wide encoding refuses the text: "invalid argument" when
// it holds a NUL byte, else none.
Failure nulByteFailure(std::string_view text);

// The text lower-cased for comparing names: A to Z become a to z, every other
// character takes its simple lower-case form, and a byte that begins no
// well-formed sequence stays as it is.
std::string lowercase(std::string_view text);

// Wide text without a terminator; a NUL byte becomes a zero unit.
std::u16string plainWide(std::string_view text);

// Appends the plain wide encoding of the text. A text encoded in two parts
// gives the units of the whole when the cut lies next to an ASCII byte (the
// first part ends in one or the second begins with one): no UTF-8 sequence
// holds an ASCII byte, so no decoding step crosses such a cut.
void appendPlainWide(std::u16string& out, std::string_view text);

// Text from wide units: all of them, or those before the first zero unit.
std::string fromWide(std::u16string_view units);
std::string fromWideUntilZero(std::u16string_view buffer);

}  // namespace launcher
