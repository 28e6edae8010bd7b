#include "unicode_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace launcher {
namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

std::string name(char32_t codePoint) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(codePoint));
  return buffer;
}

TEST(UnicodeData, WhiteSpaceIsExactlyTheTwentyFiveCodePoints) {
  const std::vector<char32_t> expected = {
      0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
  };
  std::vector<char32_t> found;
  for (char32_t codePoint = 0; codePoint <= kLastCodePoint; ++codePoint) {
    if (isWhiteSpace(codePoint)) found.push_back(codePoint);
  }
  EXPECT_EQ(found, expected);
}

TEST(UnicodeData, SimpleLowercaseOfUnicode10) {
  struct Case {
    char32_t from;
    char32_t to;
  };
  const Case cases[] = {
      {0x0041, 0x0061},  // A
      {0x005A, 0x007A},  // Z
      {0x0061, 0x0061},  // a stays
      {0x0040, 0x0040},  // @ just below A
      {0x005B, 0x005B},  // [ just above Z
      {0x00C9, 0x00E9},  // É
      {0x00D7, 0x00D7},  // × between the upper-case letters
      {0x00DF, 0x00DF},  // ß has no simple mapping
      {0x0100, 0x0101},  // alternating pairs
      {0x0101, 0x0101},
      {0x012E, 0x012F},
      {0x0130, 0x0069},    // İ: the simple mapping drops the dot
      {0x0178, 0x00FF},    // Ÿ
      {0x01C5, 0x01C6},    // title-case Dž
      {0x03F4, 0x03B8},    // ϴ
      {0x1E9E, 0x00DF},    // ẞ
      {0x1F88, 0x1F80},    // ᾈ
      {0x2126, 0x03C9},    // Ohm sign
      {0x212A, 0x006B},    // Kelvin sign
      {0x13A0, 0xAB70},    // Cherokee
      {0xA7AE, 0x026A},    // Ɪ
      {0xFF21, 0xFF41},    // full-width A
      {0x10400, 0x10428},  // Deseret
      {0x104B0, 0x104D8},  // Osage
      {0x1E921, 0x1E943},  // Adlam
      // Letters that later versions added, unmapped in 10.0.
      {0x1C90, 0x1C90},    // Georgian Mtavruli (11.0)
      {0xA7B8, 0xA7B8},    // Ꞹ (11.0)
      {0x16E40, 0x16E40},  // Medefaidrin (11.0)
      {0xA7C0, 0xA7C0},    // (14.0)
      {0xFFFD, 0xFFFD},
      {kLastCodePoint, kLastCodePoint},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name(simpleLowercase(c.from)), name(c.to)) << "for " << name(c.from);
  }
}

TEST(UnicodeData, PrintableIsLetterMarkNumberPunctuationSymbolOrSpace) {
  struct Case {
    char32_t codePoint;
    bool printable;
  };
  const Case cases[] = {
      {0x0020, true},  // the one separator that counts
      {0x0041, true},  // Lu
      {0x0300, true},  // Mn
      {0x0660, true},  // Nd
      {0x002D, true},  // Pd
      {0x20AC, true},  // Sc
      {0x00E9, true},
      {0xFFFD, true},  // So
      {0x1F600, true},
      {0x0000, false},  // Cc
      {0x001F, false},
      {0x007F, false},
      {0x0085, false},
      {0x00A0, false},  // Zs
      {0x00AD, false},  // Cf
      {0x2000, false},
      {0x2028, false},  // Zl
      {0x200B, false},
      {0xFEFF, false},
      {0xE000, false},  // Co
      {0xF8FF, false},
      {0xD800, false},  // Cs
      {0x0378, false},  // Cn
      {0xFFFF, false},
      {kLastCodePoint, false},
      // Added in 10.0.
      {0x20BF, true},   // Bitcoin sign
      {0x0860, true},   // Syriac supplement
      {0x1F6F8, true},  // flying saucer
      {0x312E, true},
      // Added after 10.0, so unassigned here.
      {0x1F97A, false},  // (11.0)
      {0x1F6F9, false},  // (11.0)
      {0x312F, false},   // (11.0)
      {0x0560, false},   // (11.0)
      {0x20C0, false},   // (14.0)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPrintable(c.codePoint), c.printable) << "for " << name(c.codePoint);
  }
}

}  // namespace
}  // namespace launcher
