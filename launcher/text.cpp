/*
 * Converts between UTF-8 and UTF-16, trims white space and lowercases text. decodeStep is the
 * core: every UTF-8 walk here advances by its steps, and an ill-formed byte comes back as U+FFFD
 * with width 1, so each walk always moves forward by at least one byte. appendPlainWide feeds
 * plainWide and terminatedWide; fromWide goes the other way and turns lone surrogates into U+FFFD.
 * trimWhiteSpace decodes forward with decodeStep and backward with lastStep.
 */
#include "text.h"

#include <cstdint>

#include "unicode_data.h"

namespace launcher {
namespace {

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The first high and the first low surrogate unit, and the first code point
// that takes a surrogate pair.
constexpr char16_t kHighSurrogateFirst = 0xD800;
constexpr char16_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSupplementaryFirst = 0x10000;

bool isHighSurrogate(char16_t unit) {
  return unit >= kHighSurrogateFirst && unit < kLowSurrogateFirst;
}
bool isLowSurrogate(char16_t unit) { return unit >= kLowSurrogateFirst && unit <= 0xDFFF; }

void appendUnits(std::u16string& out, char32_t codePoint) {
  if (codePoint < kSupplementaryFirst) {
    out.push_back(static_cast<char16_t>(codePoint));
    return;
  }
  // Example: U+1F600 gives offset 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low
  // unit is 0xDC00 + 0x200 = 0xDE00.
  const char32_t offset = codePoint - kSupplementaryFirst;
  out.push_back(static_cast<char16_t>(kHighSurrogateFirst + (offset >> 10)));
  out.push_back(static_cast<char16_t>(kLowSurrogateFirst + (offset & 0x3FF)));
}

// The last code point of text (not empty): the well-formed sequence that ends
// exactly at its end, or its last byte alone as U+FFFD. A continuation byte
// never begins a sequence, so at most one candidate start can fit.
DecodeStep lastStep(std::string_view text) {
  if (static_cast<unsigned char>(text.back()) < 0x80) {
    return {static_cast<char32_t>(static_cast<unsigned char>(text.back())), 1};
  }
  // decodeStep gives width 1 on any failure, so a matching width means a sequence ends exactly at
  // the end. For C3 A9 at the end, width 2 matches.
  for (std::size_t width = 2; width <= 4 && width <= text.size(); ++width) {
    const DecodeStep step = decodeStep(text, text.size() - width);
    if (step.width == width) return step;
  }
  return {kReplacementCharacter, 1};
}

}  // namespace

DecodeStep decodeStep(std::string_view text, std::size_t position) {
  const auto byteAt = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char first = byteAt(position);
  if (first < 0x80) return {first, 1};

  // The range of the second byte and the count of bytes that follow, by the
  // table of well-formed sequences; every later byte lies in 80-BF.
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  std::size_t following = 0;
  char32_t codePoint = 0;
  // The second-byte limits below exclude overlong forms (E0 80-9F, F0 80-8F), surrogates (ED
  // A0-BF) and code points above U+10FFFF (F4 90-BF). C0, C1 and F5-FF fall to the replacement
  // branch.
  if (inRange(first, 0xC2, 0xDF)) {
    following = 1;
    codePoint = first & 0x1F;
  } else if (inRange(first, 0xE0, 0xEF)) {
    following = 2;
    codePoint = first & 0x0F;
    if (first == 0xE0) secondLow = 0xA0;
    if (first == 0xED) secondHigh = 0x9F;
  } else if (inRange(first, 0xF0, 0xF4)) {
    following = 3;
    codePoint = first & 0x07;
    if (first == 0xF0) secondLow = 0x90;
    if (first == 0xF4) secondHigh = 0x8F;
  } else {
    return {kReplacementCharacter, 1};
  }

  // A truncated sequence gives U+FFFD for its lead byte alone, so the bytes after it are decoded
  // on their own.
  if (text.size() - position <= following) return {kReplacementCharacter, 1};
  for (std::size_t index = 1; index <= following; ++index) {
    const unsigned char next = byteAt(position + index);
    const bool fits = index == 1 ? inRange(next, secondLow, secondHigh) : inRange(next, 0x80, 0xBF);
    if (!fits) return {kReplacementCharacter, 1};
    // Example: C3 A9 starts from 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return {codePoint, following + 1};
}

void appendUtf8(std::string& out, char32_t codePoint) {
  const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (codePoint < 0x80) {
    put(codePoint);
  } else if (codePoint < 0x800) {
    put(0xC0 | (codePoint >> 6));
    put(0x80 | (codePoint & 0x3F));
  } else if (codePoint < kSupplementaryFirst) {
    put(0xE0 | (codePoint >> 12));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  } else {
    put(0xF0 | (codePoint >> 18));
    put(0x80 | ((codePoint >> 12) & 0x3F));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  }
}

std::string_view trimWhiteSpace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const DecodeStep step = decodeStep(text, start);
    if (!isWhiteSpace(step.codePoint)) break;
    start += step.width;
  }
  std::string_view rest = text.substr(start);
  // lastStep removes a trailing multi-byte code point whole, never one byte of it.
  while (!rest.empty()) {
    const DecodeStep step = lastStep(rest);
    if (!isWhiteSpace(step.codePoint)) break;
    rest.remove_suffix(step.width);
  }
  return rest;
}

Failure nulByteFailure(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return Failure::systemError(kInvalidArgumentNumber);
  }
  return Failure();
}

Result<std::u16string> terminatedWide(std::string_view text) {
  // An embedded NUL fails here, before any conversion, so the terminator pushed below is the only
  // zero unit in the result.
  if (Failure err = nulByteFailure(text)) return {{}, err};
  std::u16string wide;
  // Each decoding step of w bytes yields at most w units, so the byte count plus one for the
  // terminator always suffices.
  wide.reserve(text.size() + 1);
  appendPlainWide(wide, text);
  wide.push_back(u'\0');
  return {std::move(wide), Failure()};
}

std::u16string plainWide(std::string_view text) {
  std::u16string wide;
  wide.reserve(text.size());
  appendPlainWide(wide, text);
  return wide;
}

// The UTF-16 units of every decoding step of the text.
void appendPlainWide(std::u16string& out, std::string_view text) {
  for (std::size_t position = 0; position < text.size();) {
    const DecodeStep step = decodeStep(text, position);
    appendUnits(out, step.codePoint);
    position += step.width;
  }
}

std::string fromWide(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t index = 0; index < units.size(); ++index) {
    const char16_t unit = units[index];
    // Only a high unit directly followed by a low unit combines. Example: D83D DE00 becomes
    // U+1F600, written as F0 9F 98 80.
    if (isHighSurrogate(unit) && index + 1 < units.size() && isLowSurrogate(units[index + 1])) {
      const char16_t low = units[++index];
      appendUtf8(out, kSupplementaryFirst + ((char32_t{unit} - kHighSurrogateFirst) << 10) +
                          (char32_t{low} - kLowSurrogateFirst));
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      appendUtf8(out, kReplacementCharacter);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::string fromWideUntilZero(std::u16string_view buffer) {
  // With no zero unit, find gives npos and the whole buffer is converted.
  return fromWide(buffer.substr(0, buffer.find(u'\0')));
}

std::string lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t position = 0; position < text.size();) {
    const char c = text[position];
    // ASCII is folded here without decoding. Only A to Z change.
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      ++position;
      continue;
    }
    const DecodeStep step = decodeStep(text, position);
    // Unlike the wide conversions, a byte that is not UTF-8 is copied unchanged instead of
    // becoming U+FFFD.
    if (step.codePoint == kReplacementCharacter && step.width == 1) {
      out.push_back(c);  // not UTF-8: kept as it is
    } else {
      appendUtf8(out, simpleLowercase(step.codePoint));
    }
    position += step.width;
  }
  return out;
}

}  // namespace launcher
