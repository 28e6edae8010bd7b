/*
 * Tests the UTF-8 and UTF-16 conversions: step-by-step UTF-8 decoding with one U+FFFD for each
 * byte that begins no complete well-formed sequence, UTF-8 encoding, white-space trimming,
 * conversion to wide text with and without a terminator, and decoding wide text back. Table cases
 * fix exact outputs at each boundary. Property tests run 50000 seeded random inputs against the
 * plain definitions in text_reference.h. hex renders bytes and units so failure messages show
 * non-printing values.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fake_windows.h"
#include "text_reference.h"

namespace launcher {
namespace {

using namespace std::string_literals;

// Two uppercase digits per byte, separated by spaces: "\xC3\xA9" becomes "C3 A9".
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

// Four digits per unit, taken from shifts 12, 8, 4 and 0, so 0xD83D becomes "D83D".
std::string hex(std::u16string_view units) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char16_t unit : units) {
    if (!out.empty()) out += ' ';
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 0xF];
  }
  return out;
}

// Holds DecodeStep's two fields with a defaulted == so that whole step lists compare in one
// EXPECT_EQ.
struct Step {
  char32_t codePoint;
  std::size_t width;
  bool operator==(const Step&) const = default;
};

// Each step advances by its width, so the loop ends only if every width is at least 1, which every
// case here expects.
std::vector<Step> stepsOf(std::string_view text) {
  std::vector<Step> steps;
  for (std::size_t position = 0; position < text.size();) {
    const DecodeStep step = decodeStep(text, position);
    steps.push_back({step.codePoint, step.width});
    position += step.width;
  }
  return steps;
}

constexpr char32_t kBad = kReplacementCharacter;

// The first block gives the first and last sequence of each row of the well-formed table,
// including the narrowed second-byte ranges after E0, ED, F0 and F4. Every bad case yields one
// width-1 U+FFFD per byte, even for a valid prefix such as E2 82, so the next step begins at the
// very next byte.
TEST(DecodeStep, ReadsByTheTableOfWellFormedSequences) {
  struct Case {
    std::string text;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"A\x7F"s, {{0x41, 1}, {0x7F, 1}}},
      {"\0"s, {{0x00, 1}}},
      // The first and last sequence of each row.
      {"\xC2\x80\xDF\xBF", {{0x80, 2}, {0x7FF, 2}}},
      {"\xE0\xA0\x80\xE0\xBF\xBF", {{0x800, 3}, {0xFFF, 3}}},
      {"\xE1\x80\x80\xEC\xBF\xBF", {{0x1000, 3}, {0xCFFF, 3}}},
      {"\xED\x80\x80\xED\x9F\xBF", {{0xD000, 3}, {0xD7FF, 3}}},
      {"\xEE\x80\x80\xEF\xBF\xBF", {{0xE000, 3}, {0xFFFF, 3}}},
      {"\xF0\x90\x80\x80\xF0\xBF\xBF\xBF", {{0x10000, 4}, {0x3FFFF, 4}}},
      {"\xF1\x80\x80\x80\xF3\xBF\xBF\xBF", {{0x40000, 4}, {0xFFFFF, 4}}},
      {"\xF4\x80\x80\x80\xF4\x8F\xBF\xBF", {{0x100000, 4}, {0x10FFFF, 4}}},
      {"\xEF\xBF\xBD", {{0xFFFD, 3}}},  // a real U+FFFD is three bytes wide
      // One U+FFFD per byte that begins no complete well-formed sequence.
      {"\xE2\x82\x41", {{kBad, 1}, {kBad, 1}, {0x41, 1}}},
      {"\xED\xA0\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},  // surrogate D800
      {"\xED\xBF\xBF", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},  // surrogate DFFF
      {"\xC0\x80", {{kBad, 1}, {kBad, 1}}},                 // overlong forms
      {"\xC1\xBF", {{kBad, 1}, {kBad, 1}}},
      {"\xE0\x80\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
      {"\xE0\x9F\xBF", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
      {"\xF0\x80\x80\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},
      {"\xF0\x8F\xBF\xBF", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},
      {"\xF4\x90\x80\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},  // above U+10FFFF
      {"\xF5\x80\x80\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},
      {"\x80\xBF\xFE\xFF", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},
      // A sequence that the text ends inside.
      {"\xC2", {{kBad, 1}}},
      {"\xE2\x82", {{kBad, 1}, {kBad, 1}}},
      {"\xF0\x9F\x98", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
      // A lead byte where a continuation must follow starts its own step.
      {"\xE2\xE2\x82\xAC", {{kBad, 1}, {0x20AC, 3}}},
      {"\xF0\xC3\xA9", {{kBad, 1}, {0xE9, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(stepsOf(c.text), c.steps);
  }
}

// A view cut after E2 82 must decode as two bad bytes, never reaching the AC that lies past the
// view's end.
TEST(DecodeStep, ReadsNoByteBeyondTheView) {
  const std::string text = "\xE2\x82\xAC";
  EXPECT_EQ(stepsOf(std::string_view(text).substr(0, 2)),
            (std::vector<Step>{{kBad, 1}, {kBad, 1}}));
  EXPECT_EQ(decodeStep(std::string_view(text).substr(0, 1), 0).width, 1u);
}

// Starting from "x" shows appendUtf8 appends rather than overwrites; decoding the bytes back must
// give one step that spans them all.
TEST(AppendUtf8, WritesEachLengthAndDecodesBack) {
  struct Case {
    char32_t codePoint;
    std::string bytes;
  };
  const Case cases[] = {
      {0x00, "\0"s},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.bytes));
    std::string out = "x";
    appendUtf8(out, c.codePoint);
    EXPECT_EQ(out, "x" + c.bytes);
    EXPECT_EQ(stepsOf(c.bytes), (std::vector<Step>{{c.codePoint, c.bytes.size()}}));
  }
}

// The 25 White_Space code points in UTF-8.
const std::string kWhiteSpaceForms[] = {
    "\x09",         "\x0A",         "\x0B",         "\x0C",         "\x0D",
    "\x20",         "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The trimmed text must lie inside the input: a view of it, not a copy.
void expectTrim(std::string_view input, std::string_view expected) {
  SCOPED_TRACE(hex(input));
  const std::string_view trimmed = trimWhiteSpace(input);
  EXPECT_EQ(hex(trimmed), hex(expected));
  // These two bounds prove the result points into input rather than into a copy.
  EXPECT_GE(trimmed.data(), input.data());
  EXPECT_LE(trimmed.data() + trimmed.size(), input.data() + input.size());
  // The result must also match the plain step-by-step definition.
  EXPECT_EQ(trimmed, reference::trimBySteps(input));
}

TEST(TrimWhiteSpace, RemovesWhiteSpaceStepsAtBothEndsOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Only well-formed white-space steps are trimmed. Lone A0 or 85, an incomplete E2 80, an
  // overlong C0 A0, NUL and U+200B, U+180E and U+2060 are not white space and stop the trim. An FF
  // or stray 80 counts as a bad step, so trimming stops there too.
  const Case cases[] = {
      {"", ""},
      {"\r\n\r\n", ""},
      {"\xC2\xA0\xE3\x80\x80", ""},
      {"  \xEF\xBB\xBF"
       "abc \r\n",
       "\xEF\xBB\xBF"
       "abc"},  // the byte-order mark stays
      {"\xC2\xA0"
       "a\xC2\xA0",
       "a"},
      {"\xC2\x85"
       "a\xC2\x85",
       "a"},
      {"\xA0"
       "a\xA0",
       "\xA0"
       "a\xA0"},  // lone A0 and 85 are not U+00A0 and U+0085
      {"\x85"
       "a\x85",
       "\x85"
       "a\x85"},
      {"\xE2\x80\x8B"
       "a\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a\xE2\x80\x8B"},  // U+200B
      {"\xE1\xA0\x8E"
       "a\xE1\xA0\x8E",
       "\xE1\xA0\x8E"
       "a\xE1\xA0\x8E"},  // U+180E
      {"\xE2\x81\xA0"
       "a\xE2\x81\xA0",
       "\xE2\x81\xA0"
       "a\xE2\x81\xA0"},  // U+2060
      {"\x1C"
       "a\x1F",
       "\x1C"
       "a\x1F"},
      {"a\xE2\x80\x80", "a"},
      {" a\xE2 ", "a\xE2"},  // the incomplete E2 stops the trim and stays
      {"\0 a \0"s, "\0 a \0"s},
      {"a b", "a b"},
      {" a \r\n b\t", "a \r\n b"},
      // UTF-16 from a pipe: FF begins no sequence and the last byte is 00.
      {"\xFF\xFE"
       "a\0\r\0\n\0"s,
       "\xFF\xFE"
       "a\0\r\0\n\0"s},
      {" \x80 ", "\x80"},
      {"\xE2\x80 ", "\xE2\x80"},  // U+2000 without its last byte
      {"\xC0\xA0"
       "a\xC0\xA0",
       "\xC0\xA0"
       "a\xC0\xA0"},  // overlong space
      {"\xED\xA0\x80 ", "\xED\xA0\x80"},
      // E2 80 80 is U+2000, but the 80 after it is a step of its own.
      {"a\xE2\x80\x80\x80", "a\xE2\x80\x80\x80"},
      {"\x80\xE2\x80\x80", "\x80"},
      {"\xE2\x80\x80\xE2\x80\x80", ""},
      {" \xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
      {"\xE3\x80\x80\xEF\xBF\xBD\xE3\x80\x80", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) expectTrim(c.input, c.expected);
}

TEST(TrimWhiteSpace, RemovesEachOfTheWhiteSpaceCodePoints) {
  std::string all;
  for (const std::string& form : kWhiteSpaceForms) {
    expectTrim(form + "a" + form, "a");
    expectTrim(form + form, "");
    all += form;
  }
  // All 25 forms joined on both sides check that a run of mixed forms trims as a whole.
  expectTrim(all + "x" + all, "x");
}

TEST(TrimWhiteSpace, TakesLinearTimeOnLongRuns) {
  // 4 Mi bytes per run: a quadratic trim would take far longer than the limit below.
  constexpr std::size_t kLength = std::size_t{1} << 22;
  const std::string spaces(kLength, ' ');
  const std::string continuations(kLength, '\x80');
  std::string halfSequences;
  while (halfSequences.size() < kLength) halfSequences += "\xE2\x80";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(trimWhiteSpace("a" + spaces), "a");
  EXPECT_EQ(trimWhiteSpace(spaces + "a"), "a");
  // Each 80 is a bad step of its own, so only the two outer spaces go and kLength bytes remain.
  EXPECT_EQ(trimWhiteSpace(" " + continuations + " ").size(), kLength);
  // E2 80 pairs are incomplete prefixes, which tests that a failed sequence match does not rescan
  // its bytes.
  EXPECT_EQ(trimWhiteSpace(" " + halfSequences + " ").size(), halfSequences.size());
  // Linear work here is a few hundred milliseconds at most, even under the
  // sanitizers; quadratic work would be hours.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(TerminatedWide, EncodesEachStepAndAppendsOneZeroUnit) {
  struct Case {
    std::string text;
    std::u16string units;
  };
  // Each bad byte becomes one FFFD unit, and a supplementary code point becomes a pair: for
  // U+1F600, 0x1F600 − 0x10000 = 0xF600, whose top ten bits 0x3D give D83D and whose low ten bits
  // 0x200 give DE00. A single zero unit always closes the result.
  const Case cases[] = {
      {"", {0x0000}},
      {"\x68\xC3\xA9\xF0\x9F\x98\x80\xFF", {0x0068, 0x00E9, 0xD83D, 0xDE00, 0xFFFD, 0x0000}},
      {"\xC0\x80", {0xFFFD, 0xFFFD, 0x0000}},  // overlong NUL is no NUL byte
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0x0000}},
      {"\xE2\x82\x41", {0xFFFD, 0xFFFD, 0x0041, 0x0000}},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00, 0x0000}},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0xD800, 0xDC00, 0xDBFF, 0xDFFF, 0x0000}},
      {"\xEF\xBF\xBF\xEE\x80\x80", {0xFFFF, 0xE000, 0x0000}},
      {"Z:\\tmp\\vemra-saml.exe", u"Z:\\tmp\\vemra-saml.exe"s + u'\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.text));
    const Result<std::u16string> wide = terminatedWide(c.text);
    EXPECT_FALSE(wide.err);
    EXPECT_EQ(hex(wide.value), hex(c.units));
  }
}

// A NUL byte anywhere, even past 100000 bytes, must yield an error and an empty value.
TEST(TerminatedWide, RefusesATextWithANulByteAnywhere) {
  const std::string texts[] = {
      "\0"s,
      "\0abc"s,
      "abc\0"s,
      "a\0b"s,
      "\xFF\xFE"
      "a\0"s,
      std::string(100000, 'x') + '\0',
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(hex(text.substr(0, 8)));
    const Result<std::u16string> wide = terminatedWide(text);
    EXPECT_TRUE(wide.value.empty());
    ASSERT_TRUE(wide.err);
    // The fake only renders the error text, and its empty call log shows the refusal made no
    // system call.
    launcher::testing::FakeWindows fake;
    EXPECT_EQ(wide.err.text(fake), "invalid argument");
    EXPECT_TRUE(fake.calls.empty());
  }
}

TEST(PlainWide, EncodesEachStepWithoutTerminator) {
  struct Case {
    std::string text;
    std::u16string units;
  };
  // plainWide keeps each NUL as a zero unit, so a block of NUL-separated entries ending in two
  // zeros converts intact.
  const Case cases[] = {
      {"", {}},
      {"\0"s, {0x0000}},
      {"a\0b"s, {0x0061, 0x0000, 0x0062}},
      {"A=1\0B=2\0\0"s, {0x41, 0x3D, 0x31, 0x00, 0x42, 0x3D, 0x32, 0x00, 0x00}},
      {"\x68\xC3\xA9\xF0\x9F\x98\x80\xFF", {0x0068, 0x00E9, 0xD83D, 0xDE00, 0xFFFD}},
      {"\xE2\x82\x41\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0x0041, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(hex(plainWide(c.text)), hex(c.units));
  }
}

TEST(WideDecoding, PairsSurrogatesAndReplacesEachUnpairedUnit) {
  struct Case {
    std::u16string units;
    std::string text;
  };
  // Each unpaired surrogate becomes EF BF BD, even next to a zero unit; a zero unit never joins a
  // pair, and zero units inside the range are kept.
  const Case cases[] = {
      {{}, ""},
      {{0x0041, 0xD800, 0x0042, 0xDC00, 0xD83D, 0xDE00},
       "\x41\xEF\xBF\xBD\x42\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
      {{0xD83D}, "\xEF\xBF\xBD"},
      {{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {{0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {{0xD800, 0x0000, 0xDC00}, "\xEF\xBF\xBD\0\xEF\xBF\xBD"s},
      {{0x0000, 0x0041, 0x0000}, "\0A\0"s},  // a counted range keeps its zero units
      {{0x007F, 0x0080, 0x07FF, 0x0800}, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80"},
      {{0xD7FF, 0xE000, 0xFFFD, 0xFFFF}, "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.units));
    EXPECT_EQ(hex(fromWide(c.units)), hex(c.text));
  }
}

TEST(WideDecoding, ReadsNoUnitBeyondTheView) {
  const std::u16string units = {0xD83D, 0xDE00};
  // A high surrogate whose low half lies past the view must become U+FFFD rather than be paired
  // with the unit beyond it.
  EXPECT_EQ(hex(fromWide(std::u16string_view(units).substr(0, 1))), hex("\xEF\xBF\xBD"));
  EXPECT_EQ(hex(fromWideUntilZero(std::u16string_view(units).substr(0, 1))), hex("\xEF\xBF\xBD"));
}

TEST(WideDecoding, UntilZeroStopsAtTheFirstZeroUnitOrTheEndOfTheBuffer) {
  struct Case {
    std::u16string buffer;
    std::string text;
  };
  // Decoding stops at the first zero unit or at the end of the buffer; a high surrogate just
  // before the zero unit stays unpaired.
  const Case cases[] = {
      {{0x0043, 0x003A, 0x0000, 0x0058}, "C:"},
      {{0x0043, 0x003A}, "C:"},
      {{0x0000, 0x0043}, ""},
      {{}, ""},
      {{0xD83D, 0x0000, 0xDE00}, "\xEF\xBF\xBD"},  // no pair across the zero unit
      {{0xD83D, 0xDE00, 0x0000, 0x0000}, "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.buffer));
    EXPECT_EQ(hex(fromWideUntilZero(c.buffer)), hex(c.text));
  }
}

TEST(Lowercase, LowersAsciiAndEveryCharacterByItsSimpleMappingOnly) {
  struct Case {
    std::string text, lower;
  };
  // Only A–Z change among ASCII bytes; U+0130 maps to plain i and the Kelvin sign to k as single
  // characters, ß stays, and bytes that begin no sequence are copied as they are.
  const Case cases[] = {
      {"PATHEXT=.COM;.Exe", "pathext=.com;.exe"},
      {"[\\]^_`@", "[\\]^_`@"},                  // only A to Z among ASCII
      {"\xC3\x84\xCE\xA3", "\xC3\xA4\xCF\x83"},  // Ä Σ -> ä σ
      {"\xC4\xB0", "i"},                         // U+0130 -> U+0069
      {"\xE2\x84\xAA", "k"},                     // Kelvin sign
      {"\xC3\x9F", "\xC3\x9F"},                  // ß is lower case already
      {"A\xFF\xC3-B", "a\xFF\xC3-b"},            // bytes that begin no sequence stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(hex(lowercase(c.text)), hex(c.lower));
  }
}

// Random texts built from the pieces that matter: white space, lead and
// continuation bytes, well-formed sequences, their prefixes, NUL and ASCII.
std::string randomText(std::mt19937& random) {
  // The pieces include white-space forms, their prefixes, bare continuation and lead bytes, a
  // surrogate encoding, an overlong form, a byte-order mark, U+FFFD itself and NUL, so random
  // joins often create cut or merged sequences.
  static const std::string kPieces[] = {
      " ",
      "\r\n",
      "\xC2\xA0",
      "\xE3\x80\x80",
      "\xE2\x80\x80",
      "\xE2\x80",
      "\xE2",
      "\x80",
      "\xBF",
      "\xC2",
      "\xA0",
      "\x85",
      "\xED\xA0\x80",
      "\xF0\x9F\x98\x80",
      "\xF0\x9F",
      "\xF4\x90",
      "\xEF\xBB\xBF",
      "\xE2\x80\x8B",
      "\xC0\x80",
      "\xFF",
      std::string(1, '\0'),
      "a",
      "\xC3\xA9",
      "\xEF\xBF\xBD",
      "\xE1\x9A\x80",
  };
  // A text has 0 to 12 pieces, and in one draw out of four the piece is a uniformly random byte.
  std::uniform_int_distribution<std::size_t> length(0, 12);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> coin(0, 3);
  std::string text;
  for (std::size_t count = length(random); count > 0; --count) {
    if (coin(random) == 0) {
      text += static_cast<char>(byte(random));
    } else {
      text += kPieces[piece(random)];
    }
  }
  return text;
}

// In one draw out of three the unit is any 16-bit value; otherwise it comes from a list of
// surrogate bounds, both halves of one pair, zero and the top of the BMP.
std::u16string randomUnits(std::mt19937& random) {
  static constexpr char16_t kUnits[] = {0x0000, 0x0041, 0x00E9, 0xD800, 0xDBFF, 0xDC00,
                                        0xDFFF, 0xD83D, 0xDE00, 0xFFFD, 0xFFFF};
  std::uniform_int_distribution<std::size_t> length(0, 10);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kUnits) - 1);
  std::uniform_int_distribution<int> any(0, 0xFFFF);
  std::uniform_int_distribution<int> coin(0, 2);
  std::u16string units;
  for (std::size_t count = length(random); count > 0; --count) {
    units += coin(random) == 0 ? static_cast<char16_t>(any(random)) : kUnits[pick(random)];
  }
  return units;
}

// The seeds are fixed so a failing round can be replayed; each property test adds its own offset
// to get a separate sequence.
constexpr std::uint32_t kSeed = 20171220;
constexpr int kRounds = 50000;

TEST(TextProperties, TrimEqualsDroppingWhiteSpaceStepsAtBothEnds) {
  std::mt19937 random(kSeed);
  for (int round = 0; round < kRounds; ++round) {
    const std::string text = randomText(random);
    const std::string_view trimmed = trimWhiteSpace(text);
    ASSERT_EQ(hex(trimmed), hex(reference::trimBySteps(text))) << "input " << hex(text);
    // The bounds are checked only for a non-empty result, whose position is meaningful.
    if (!trimmed.empty()) {
      ASSERT_GE(trimmed.data(), text.data());
      ASSERT_LE(trimmed.data() + trimmed.size(), text.data() + text.size());
    }
  }
}

TEST(TextProperties, EncodingAndDecodingGiveBackTheRepairedText) {
  std::mt19937 random(kSeed + 1);
  for (int round = 0; round < kRounds; ++round) {
    const std::string text = randomText(random);
    const std::u16string plain = plainWide(text);
    // Encoding and decoding back must equal the input with each bad byte replaced and every
    // well-formed sequence kept.
    ASSERT_EQ(hex(fromWide(plain)), hex(reference::repaired(text))) << "input " << hex(text);

    const Result<std::u16string> terminated = terminatedWide(text);
    // terminatedWide must refuse exactly the texts that contain a NUL; for all others it must
    // equal plainWide plus one zero unit.
    if (text.find('\0') != std::string::npos) {
      ASSERT_TRUE(terminated.err) << "input " << hex(text);
      ASSERT_TRUE(terminated.value.empty());
    } else {
      ASSERT_FALSE(terminated.err) << "input " << hex(text);
      ASSERT_EQ(terminated.value, plain + u'\0') << "input " << hex(text);
    }
  }
}

TEST(TextProperties, WideTextComesBackWithUnpairedSurrogatesReplaced) {
  std::mt19937 random(kSeed + 2);
  for (int round = 0; round < kRounds; ++round) {
    const std::u16string units = randomUnits(random);
    // Decoding and re-encoding must keep valid pairs and replace each unpaired surrogate with
    // FFFD.
    ASSERT_EQ(hex(plainWide(fromWide(units))), hex(reference::pairedSurrogatesOnly(units)))
        << "units " << hex(units);
    // find returns npos when no zero unit exists, and substr then takes the whole buffer.
    const std::u16string_view beforeZero = std::u16string_view(units).substr(0, units.find(u'\0'));
    ASSERT_EQ(fromWideUntilZero(units), fromWide(beforeZero)) << "units " << hex(units);
  }
}

// What lets a long text be encoded piece by piece: a cut next to an ASCII byte
// never falls inside a decoding step, so the parts give the units of the whole.
TEST(TextProperties, PartsCutNextToAnAsciiByteEncodeToTheUnitsOfTheWhole) {
  std::mt19937 random(kSeed + 3);
  std::uniform_int_distribution<int> ascii(0, 0x7F);
  for (int round = 0; round < kRounds; ++round) {
    std::string first = randomText(random);
    std::string second = randomText(random);
    const char byte = static_cast<char>(ascii(random));
    // Even rounds end the first part with the ASCII byte, and odd rounds begin the second part
    // with it, so both sides of the cut are covered.
    if (round % 2 == 0) {
      first += byte;  // the first part ends in it
    } else {
      second.insert(second.begin(), byte);  // the second part begins with it
    }
    std::u16string parts;
    appendPlainWide(parts, first);
    appendPlainWide(parts, second);
    ASSERT_EQ(hex(parts), hex(plainWide(first + second)))
        << "parts " << hex(first) << " | " << hex(second);
  }
  // A cut inside a sequence is not such a cut: C3 A9 is one step, its halves two.
  std::u16string halves;
  // Each half alone is an incomplete sequence and encodes to FFFD, while the whole pair encodes to
  // one unit, 00E9.
  appendPlainWide(halves, "\xC3");
  appendPlainWide(halves, "\xA9");
  EXPECT_EQ(hex(halves), "FFFD FFFD");
  EXPECT_EQ(hex(plainWide("\xC3\xA9")), "00E9");
}

}  // namespace
}  // namespace launcher
