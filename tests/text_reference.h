// Plain definitions that the text conversions must agree with, shared by the
// property tests and the fuzz target.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text.h"
#include "unicode_data.h"

namespace launcher::reference {

// Split the text into decoding steps from its start and drop the white-space
// steps at both ends.
inline std::string_view trimBySteps(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t position = 0; position < text.size();) {
    const DecodeStep step = decodeStep(text, position);
    if (!isWhiteSpace(step.codePoint)) {
      if (begin == text.size()) begin = position;
      end = position + step.width;
    }
    position += step.width;
  }
  return begin < end ? text.substr(begin, end - begin) : text.substr(0, 0);
}

// The text with each byte that begins no well-formed sequence replaced by
// EF BF BD; every well-formed sequence stays as it is.
inline std::string repaired(std::string_view text) {
  std::string out;
  for (std::size_t position = 0; position < text.size();) {
    const DecodeStep step = decodeStep(text, position);
    const bool wellFormed = step.width > 1 || static_cast<unsigned char>(text[position]) < 0x80;
    out += wellFormed ? std::string(text.substr(position, step.width)) : "\xEF\xBF\xBD";
    position += step.width;
  }
  return out;
}

// The units with each surrogate that is not part of a pair replaced by FFFD.
inline std::u16string pairedSurrogatesOnly(std::u16string_view units) {
  const auto isHigh = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
  const auto isLow = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
  std::u16string out(units);
  for (std::size_t index = 0; index < out.size(); ++index) {
    if (isHigh(out[index]) && index + 1 < out.size() && isLow(out[index + 1])) {
      ++index;
    } else if (isHigh(out[index]) || isLow(out[index])) {
      out[index] = 0xFFFD;
    }
  }
  return out;
}

}  // namespace launcher::reference
