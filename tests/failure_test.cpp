/*
 * Tests Failure, a value that records what went wrong and builds its text only when text is called
 * with a Windows interface, together with the helpers around it. quoted renders a path in double
 * quotes, escaping anything that is not printable or not valid UTF-8. The other constructors nest
 * one Failure as the reason of another and join their texts with fixed separators. systemErrorText
 * gives fixed texts for the launcher's own number range and otherwise asks FormatMessageW, first
 * for language 0x409, then for 0, before falling back to a numbered text. scriptMessages makes the
 * fake answer FormatMessageW from a table, so each message rule can be tested alone.
 */
#include "failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_windows.h"

namespace {

using launcher::Failure;
using launcher::kFixedTextFirst;
using launcher::kFixedTextLast;
using launcher::kInvalidArgumentNumber;
using launcher::lastErrorFailure;
using launcher::quoted;
using launcher::systemErrorText;
using launcher::testing::FakeWindows;
namespace win = launcher::win;

constexpr std::uint32_t kErrorMrMidNotFound = 317;  // ERROR_MR_MID_NOT_FOUND

// Message tables by language id; 0 stands for the language Windows chooses.
using Messages = std::map<std::uint32_t, std::u16string>;

// Answers FormatMessageW as Windows does: the message in the language asked
// for when it fits into the buffer with its terminating zero, else 0.
void scriptMessages(FakeWindows& fake, Messages messages) {
  // The table is copied into the hook so it outlives the argument; the fake is held by reference
  // and must outlive the hook.
  fake.onFormatMessageW = [&fake, messages](std::uint32_t, std::uint32_t, std::uint32_t language,
                                            char16_t* buffer, std::uint32_t size) {
    const auto found = messages.find(language);
    // A language with no entry fails with the not-found error and 0 units, as FormatMessageW
    // reports a failure.
    if (found == messages.end()) return fake.fail(kErrorMrMidNotFound, 0u);
    const std::u16string& message = found->second;
    // The message plus its zero must fit: 299 units need 300 and fit a 300-unit buffer, but 300
    // units do not.
    if (message.size() + 1 > size) return fake.fail(win::ERROR_INSUFFICIENT_BUFFER, 0u);
    std::copy(message.begin(), message.end(), buffer);
    buffer[message.size()] = u'\0';
    return static_cast<std::uint32_t>(message.size());
  };
}

// --- quoted form ---

struct QuotedCase {
  std::string_view input;
  const char* expected;  // without the enclosing double quotes
};

TEST(Quoted, WritesEachDecodingStepByTheFirstRuleThatFits) {
  const QuotedCase cases[] = {
      {"", ""},
      {R"(D:\Tools\vemra-saml.exe)", R"(D:\\Tools\\vemra-saml.exe)"},  // backslashes doubled
      {R"(say "hi")", R"(say \"hi\")"},
      {"a b", "a b"},                              // space is printable
      {"caf\xC3\xA9", "caf\xC3\xA9"},              // é kept
      {"e\xCC\x81", "e\xCC\x81"},                  // combining mark kept
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},            // CJK letter kept
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},            // a well-formed U+FFFD kept
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},    // U+1F600 kept
      {"\xC2\xA0", R"(\u00a0)"},                   // no-break space
      {"\xC2\xAD", R"(\u00ad)"},                   // soft hyphen
      {"\xC2\x85", R"(\u0085)"},                   // next line: a control above U+001F
      {"\x7F", R"(\u007f)"},                       // delete
      {"\xE2\x80\x80", R"(\u2000)"},               // en quad
      {"\xE2\x80\x8B", R"(\u200b)"},               // zero width space
      {"\xEF\xBB\xBF", R"(\ufeff)"},               // byte-order mark
      {"\xEE\x80\x80", R"(\ue000)"},               // private use
      {"\xCD\xB8", R"(\u0378)"},                   // unassigned
      {"\xEF\xBF\xBF", R"(\uffff)"},               // noncharacter: the last with four digits
      {"\xF3\xA0\x80\x81", R"(\U000e0001)"},       // language tag: above U+FFFF, eight digits
      {"\xF0\x9F\xA5\xBA", R"(\U0001f97a)"},       // not in Unicode 10.0
      {"\xF4\x8F\xBF\xBF", R"(\U0010ffff)"},       // noncharacter
      {"\xFF", R"(\xff)"},                         // begins no sequence
      {"\xE2\x82\x41", R"(\xe2\x82A)"},            // cut sequence: each byte alone
      {"\xED\xA0\x80", R"(\xed\xa0\x80)"},         // encoded surrogate
      {"\xC0\x80", R"(\xc0\x80)"},                 // overlong NUL
      {"\xF0\x9F\x98", R"(\xf0\x9f\x98)"},         // text ends inside a sequence
      {"\a\b\f\n\r\t\v", R"(\a\b\f\n\r\t\v)"},     // letter escapes
      {std::string_view("a\0b", 3), R"(a\x00b)"},  // NUL
      {"\x01\x1B\x1F", R"(\x01\x1b\x1f)"},         // other controls
      {"\\\"\xC2\xA0\xFF", R"(\\\"\u00a0\xff)"},   // rules in sequence
  };
  for (const QuotedCase& c : cases) {
    SCOPED_TRACE(c.input);
    // quoted adds the enclosing double quotes itself.
    EXPECT_EQ(quoted(c.input), std::string("\"") + c.expected + "\"");
  }
}

// --- exit failures ---

TEST(ExitFailure, ShowsTheCodeInUnsignedDecimal) {
  // Codes at or above 2^31 still print unsigned: 0xFFFFFFFF shows as 4294967295, not -1.
  const struct {
    std::uint32_t code;
    const char* text;
  } cases[] = {
      {1, "exit status 1"},
      {0xC000013A, "exit status 3221225786"},
      {0xFFFFFFFF, "exit status 4294967295"},
  };
  for (const auto& c : cases) {
    FakeWindows fake;
    EXPECT_EQ(Failure::exitFailure(c.code).text(fake), c.text);
    // An exit failure's text needs no Windows call.
    EXPECT_TRUE(fake.calls.empty());
  }
}

// --- composite texts ---

TEST(CompositeFailure, TextsArePlainConcatenations) {
  FakeWindows fake;
  // Only the 0x409 table has a message, so the reason of handle reads The handle is invalid. with
  // its CR LF removed.
  scriptMessages(fake, {{0x409, u"The handle is invalid.\r\n"}});
  const Failure handle = Failure::systemError(win::ERROR_INVALID_HANDLE);
  // The launcher's own invalid-argument number gives a fixed text without asking Windows.
  const Failure invalid = Failure::systemError(kInvalidArgumentNumber);
  // pathFailure gives operation, a space, the raw path and ": reason"; callFailure gives the name
  // and ": reason"; lookupFailure gives "exec: ", the quoted path and ": reason"; a reason's own
  // trailing line feed is kept.
  const struct {
    const char* what;
    Failure failure;
    std::string text;
  } cases[] = {
      {"fixed text", Failure::fixedText(launcher::kUnexpectedWaitResult),
       "os: unexpected result from WaitForSingleObject"},
      {"path failure", Failure::pathFailure("read", "/dev/stdin", handle),
       "read /dev/stdin: The handle is invalid."},
      {"path shown unquoted", Failure::pathFailure("fork/exec", "C:\\a \"b\"\\x\xFF.exe", invalid),
       "fork/exec C:\\a \"b\"\\x\xFF.exe: invalid argument"},
      {"call failure", Failure::callFailure("WaitForSingleObject", handle),
       "WaitForSingleObject: The handle is invalid."},
      {"lookup failure",
       Failure::lookupFailure(R"(D:\Tools\vemra-saml.exe)",
                              Failure::fixedText(launcher::kFileDoesNotExist)),
       R"(exec: "D:\\Tools\\vemra-saml.exe": file does not exist)"},
      {"lookup of a path failure",
       Failure::lookupFailure(R"(C:\a b)",
                              Failure::pathFailure("GetFileAttributesEx", R"(C:\a b)", handle)),
       R"(exec: "C:\\a b": GetFileAttributesEx C:\a b: The handle is invalid.)"},
      {"reason that ends in a line feed",
       Failure::callFailure("GetProcessTimes", Failure::fixedText("two\nlines\n")),
       "GetProcessTimes: two\nlines\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.failure.text(fake), c.text);
  }
}

TEST(FailureValue, NoneIsEmptyAndEveryKindIsSet) {
  FakeWindows fake;
  // A default Failure is false and has empty text; every constructor gives a true value, whatever
  // number or code it holds.
  EXPECT_FALSE(Failure());
  EXPECT_EQ(Failure().text(fake), "");
  const Failure reason = Failure::systemError(5);
  EXPECT_TRUE(reason);
  EXPECT_TRUE(Failure::fixedText(launcher::kPermissionDenied));
  EXPECT_TRUE(Failure::pathFailure("open", "NUL", reason));
  EXPECT_TRUE(Failure::callFailure("GetExitCodeProcess", reason));
  EXPECT_TRUE(Failure::lookupFailure("x", reason));
  EXPECT_TRUE(Failure::exitFailure(1));
}

TEST(FailureValue, AsksForTheMessageWhenTheTextIsMadeNotBefore) {
  FakeWindows fake;
  const Failure failure =
      Failure::pathFailure("open", "NUL", Failure::systemError(win::ERROR_ACCESS_DENIED));
  // Making and copying the failure asks Windows nothing; the message is fetched once, by the
  // copy's text call, after the table exists.
  const Failure copy = failure;
  EXPECT_TRUE(fake.calls.empty());

  scriptMessages(fake, {{0x409, u"Access is denied.\r\n"}});
  EXPECT_EQ(copy.text(fake), "open NUL: Access is denied.");
  EXPECT_EQ(fake.count("FormatMessageW"), 1u);
}

// --- last error ---

TEST(LastErrorFailure, TakesTheLastErrorAndZeroAsInvalidArgument) {
  FakeWindows fake;
  fake.lastError = 0;
  // lastErrorFailure takes the number when it is called, so setting lastError back to 0 afterwards
  // changes neither value.
  const Failure zero = lastErrorFailure(fake);
  fake.lastError = 0xC0000005;
  const Failure high = lastErrorFailure(fake);
  fake.lastError = 0;

  std::vector<std::uint32_t> asked;
  fake.onFormatMessageW = [&](std::uint32_t, std::uint32_t id, std::uint32_t, char16_t*,
                              std::uint32_t) {
    asked.push_back(id);
    return fake.fail(kErrorMrMidNotFound, 0u);
  };
  // Zero is shown as invalid argument without any lookup.
  EXPECT_EQ(zero.text(fake), "invalid argument");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(high.text(fake), "winapi error #3221225477");
  // With no message in either language, the number is asked for twice and then printed unsigned in
  // decimal.
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{0xC0000005, 0xC0000005}));
}

// --- the launcher's own numbers ---

TEST(SystemErrorText, OwnRangeHasFixedTextsAndAsksNothing) {
  FakeWindows fake;
  EXPECT_EQ(systemErrorText(fake, kInvalidArgumentNumber), launcher::kInvalidArgument);
  std::set<std::string> phrases;
  // Every number in the own range has a non-empty text, and no text is used twice.
  for (std::uint32_t number = kFixedTextFirst; number <= kFixedTextLast; ++number) {
    const std::string text = systemErrorText(fake, number);
    EXPECT_FALSE(text.empty()) << std::hex << number;
    EXPECT_TRUE(phrases.insert(text).second) << "repeated: " << text;
  }
  EXPECT_EQ(phrases.size(), 131u);
  EXPECT_EQ(fake.count("FormatMessageW"), 0u);
}

TEST(SystemErrorText, NumbersBesideTheOwnRangeGoToWindows) {
  // The numbers just outside the range at each end go to FormatMessageW like any other.
  for (const std::uint32_t number : {kFixedTextFirst - 1, kFixedTextLast + 1}) {
    FakeWindows fake;
    scriptMessages(fake, {{0x409, u"from Windows"}});
    EXPECT_EQ(systemErrorText(fake, number), "from Windows");
    EXPECT_EQ(fake.count("FormatMessageW"), 1u);
  }
}

// --- system messages ---

TEST(SystemErrorText, PassesFlagsLanguagesAndBufferSize) {
  FakeWindows fake;
  struct Call {
    std::uint32_t flags, id, language, size;
    bool buffer;
  };
  std::vector<Call> calls;
  fake.onFormatMessageW = [&](std::uint32_t flags, std::uint32_t id, std::uint32_t language,
                              char16_t* buffer, std::uint32_t size) {
    calls.push_back({flags, id, language, size, buffer != nullptr});
    return fake.fail(kErrorMrMidNotFound, 0u);
  };
  // When both lookups fail, the text is "winapi error #" followed by the number in decimal.
  EXPECT_EQ(systemErrorText(fake, 1234), "winapi error #1234");
  ASSERT_EQ(calls.size(), 2u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    // Both calls pass the same flags, the number itself and a 300-unit buffer; only the language
    // differs, 0x409 first and 0 second.
    EXPECT_EQ(calls[i].flags, 0x3200u);
    EXPECT_EQ(calls[i].id, 1234u);
    EXPECT_EQ(calls[i].size, 300u);
    EXPECT_TRUE(calls[i].buffer);
  }
  EXPECT_EQ(calls[0].language, 0x409u);
  EXPECT_EQ(calls[1].language, 0u);
}

TEST(SystemErrorText, FollowsTheMessageRules) {
  // Only CR and LF at the very end are removed, in any order and number; inner line ends, trailing
  // spaces and tabs, and %1 inserts are kept, and UTF-16 becomes UTF-8 with an unpaired surrogate
  // turned into U+FFFD, bytes EF BF BD.
  const struct {
    const char* what;
    Messages messages;
    std::string text;
    std::size_t queries;
  } cases[] = {
      {"English found",
       {{0x409, u"Access is denied.\r\n"}, {0, u"Zugriff verweigert.\r\n"}},
       "Access is denied.",
       1},
      {"English missing, the system's choice found",
       {{0, u"Zugriff verweigert.\r\n"}},
       "Zugriff verweigert.",
       2},
      {"neither", {}, "winapi error #1234", 2},
      {"decoded as UTF-8",
       {{0x409, u"Zugriff f\u00FCr \U0001F600\r\n"}},
       "Zugriff f\xC3\xBCr \xF0\x9F\x98\x80",
       1},
      {"unpaired surrogate",
       {{0x409, std::u16string(u"a") + char16_t(0xD800) + u"b\r\n"}},
       "a\xEF\xBF\xBD"
       "b",
       1},
      {"two line ends removed", {{0x409, u"Done.\r\n\r\n"}}, "Done.", 1},
      {"line ends in any order", {{0x409, u"Done.\n\r\n\r"}}, "Done.", 1},
      {"inner line ends kept", {{0x409, u"One.\r\nTwo.\r\n"}}, "One.\r\nTwo.", 1},
      {"final space kept", {{0x409, u"Done. \r\n"}}, "Done. ", 1},
      {"final tab kept", {{0x409, u"Done.\t\r\n"}}, "Done.\t", 1},
      {"no line end", {{0x409, u"Done."}}, "Done.", 1},
      {"only line ends", {{0x409, u"\r\n\r\n"}}, "", 1},
      {"inserts kept",
       {{0x409, u"%1 is not a valid application.\r\n"}},
       "%1 is not a valid application.",
       1},
      {"299 units fit",
       {{0x409, std::u16string(299, u'e')}, {0, u"other"}},
       std::string(299, 'e'),
       1},
      {"300 units do not fit", {{0x409, std::u16string(300, u'e')}, {0, u"other"}}, "other", 2},
      {"too long in both",
       {{0x409, std::u16string(300, u'e')}, {0, std::u16string(301, u'o')}},
       "winapi error #1234",
       2},
  };
  // queries counts FormatMessageW calls: 1 when the 0x409 message exists and fits, 2 when the
  // second lookup is needed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWindows fake;
    scriptMessages(fake, c.messages);
    EXPECT_EQ(systemErrorText(fake, 1234), c.text);
    EXPECT_EQ(fake.count("FormatMessageW"), c.queries);
  }
}

}  // namespace
