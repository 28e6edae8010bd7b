/*
 * Checks the three steps that turn the launcher's own environment into a block for a child.
 * environmentSnapshot reads the block from GetEnvironmentStringsW through the FakeWindows
 * interface, decodes its UTF-16 entries to UTF-8 and frees the block. mergeDuplicateNames joins
 * entries whose names differ only in case, keeping the last text at the place where the name first
 * appeared. environmentBlock encodes a list back to zero-separated UTF-16 with one more zero at
 * the end. The fake records each call by name in calls, and its hooks can replace the block or the
 * free, so tests can check call order, pairing and the exact pointer freed.
 */
#include "environment.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_windows.h"

namespace launcher {
namespace {

using testing::FakeWindows;
using testing::wide;
using Entries = std::vector<std::string>;

TEST(EnvironmentSnapshot, EntriesInBlockOrder) {
  FakeWindows windows;
  // Entries with a leading '=', with no '=' at all, or with non-ASCII text come through unchanged
  // and in block order; the snapshot does no merging or name handling.
  windows.environment = {u"=C:=C:\\a", u"Path=a", u"TEMP=t",       u"PATH=b",
                         u"NoEquals",  u"=",      u"\u00C4=\u3000"};
  EXPECT_EQ(environmentSnapshot(windows),
            (Entries{"=C:=C:\\a", "Path=a", "TEMP=t", "PATH=b", "NoEquals", "=", "\u00C4=\u3000"}));
  // The block is read once and freed once, in that order.
  EXPECT_EQ(windows.calls,
            (std::vector<std::string>{"GetEnvironmentStringsW", "FreeEnvironmentStringsW"}));
}

TEST(EnvironmentSnapshot, FreesTheBlockItWasGiven) {
  FakeWindows windows;
  // The string literal adds its own terminating zero, so this array ends in the two zeros that
  // close a block.
  char16_t block[] = u"A=1\0B=2\0";
  char16_t* freed = nullptr;
  windows.onGetEnvironmentStringsW = [&] { return block; };
  windows.onFreeEnvironmentStringsW = [&](char16_t* penv) {
    freed = penv;
    return false;  // the result is ignored
  };
  EXPECT_EQ(environmentSnapshot(windows), (Entries{"A=1", "B=2"}));
  // The pointer given to FreeEnvironmentStringsW must be the one GetEnvironmentStringsW returned,
  // not a position the reader has moved to inside it.
  EXPECT_EQ(freed, block);
}

TEST(EnvironmentSnapshot, NullBlockGivesNoEntries) {
  FakeWindows windows;
  windows.onGetEnvironmentStringsW = [] { return nullptr; };
  EXPECT_EQ(environmentSnapshot(windows), Entries{});
  // With a null block there is nothing to free, so no FreeEnvironmentStringsW call follows.
  EXPECT_EQ(windows.calls, std::vector<std::string>{"GetEnvironmentStringsW"});
}

TEST(EnvironmentSnapshot, BlockBeginningWithZeroGivesNoEntries) {
  FakeWindows windows;
  // A zero in the first unit is an empty first entry, which ends the list at once; A=1 after it is
  // never taken, yet the block is still freed.
  char16_t block[] = {0, u'A', u'=', u'1', 0, 0};
  windows.onGetEnvironmentStringsW = [&] { return block; };
  EXPECT_EQ(environmentSnapshot(windows), Entries{});
  EXPECT_EQ(windows.count("FreeEnvironmentStringsW"), 1u);
}

TEST(EnvironmentSnapshot, FirstEmptyEntryEndsTheList) {
  FakeWindows windows;
  // The double zero after A=1 ends the block, so B=2 lies outside the list.
  char16_t block[] = {u'A', u'=', u'1', 0, 0, u'B', u'=', u'2', 0, 0};
  windows.onGetEnvironmentStringsW = [&] { return block; };
  EXPECT_EQ(environmentSnapshot(windows), Entries{"A=1"});
}

// Each call leaves the stand-in's stale last error behind, as Windows may on
// success.
TEST(EnvironmentSnapshot, EachCallStartsFromLastErrorZero) {
  FakeWindows windows;
  windows.environment = {u"A=1"};
  EXPECT_EQ(environmentSnapshot(windows), Entries{"A=1"});
  // unclearedCalls lists calls made while the last error was not zero; an empty list shows the
  // snapshot resets it to 0 before each call.
  EXPECT_EQ(windows.unclearedCalls, std::vector<std::string>{});
}

TEST(EnvironmentSnapshot, UnpairedSurrogatesBecomeReplacementCharacters) {
  FakeWindows windows;
  // 0xD800 is a high surrogate followed by a letter, 0xDC00 a low surrogate with nothing before
  // it, and 0xD83D 0xDE00 a proper pair; only the unpaired units become U+FFFD.
  windows.environment = {std::u16string(u"X=a") + char16_t(0xD800) + u"b",
                         std::u16string(u"Y=") + char16_t(0xDC00),
                         std::u16string(u"Z=") + char16_t(0xD83D) + char16_t(0xDE00)};
  EXPECT_EQ(environmentSnapshot(windows), (Entries{"X=a\uFFFDb", "Y=\uFFFD", "Z=\U0001F600"}));
}

// The snapshot looks at no more than 16,777,216 units; an entry whose zero
// lies beyond them is not taken. The block is exactly that long, so reading
// past it would be caught by the address sanitizer.
TEST(EnvironmentSnapshot, ReadsNoFurtherThanTheLimit) {
  constexpr std::size_t kLimit = 16'777'216;
  std::u16string block = u"A=1";
  block += u'\0';
  block += u"B=";
  // The block now holds A=1, its zero, then B= followed by x up to exactly kLimit units, with no
  // zero after B.
  block.resize(kLimit, u'x');  // B's zero would come after the limit

  FakeWindows windows;
  std::vector<char16_t> units(block.begin(), block.end());
  // The vector's buffer holds exactly kLimit units, so any read past the limit leaves the
  // allocation.
  windows.onGetEnvironmentStringsW = [&] { return units.data(); };
  EXPECT_EQ(environmentSnapshot(windows), Entries{"A=1"});

  // An entry whose zero is the last unit within the limit is taken.
  units[kLimit - 1] = u'\0';
  const Entries entries = environmentSnapshot(windows);
  ASSERT_EQ(entries.size(), 2u);
  // A=1 and its zero take 4 units, B= takes 2 and the zero at kLimit - 1 takes 1, leaving kLimit -
  // 7 x's in B's text.
  EXPECT_EQ(entries[1], "B=" + std::string(kLimit - 7, 'x'));
}

TEST(MergeDuplicateNames, Table) {
  struct Case {
    const char* what;
    Entries input;
    Entries merged;
  };
  const Case cases[] = {
      {"last text at the first place", {"Path=a", "TEMP=t", "PATH=b"}, {"PATH=b", "TEMP=t"}},
      {"every \"=\" entry is one name", {"=C:=C:\\a", "=D:=D:\\b", "X=1"}, {"=D:=D:\\b", "X=1"}},
      {"the empty name alone", {"=", "A=1", "=x"}, {"=x", "A=1"}},
      {"entries without \"=\" never merge", {"A", "A", "B=1"}, {"A", "A", "B=1"}},
      {"nor with a named entry", {"A", "A=1", "a=2", "a"}, {"A", "a=2", "a"}},
      {"name ends at the first \"=\"", {"A=b=c", "a=d", "A=b=e"}, {"A=b=e"}},
      {"values do not matter", {"A=x", "B=x"}, {"A=x", "B=x"}},
      {"three of one name", {"a=1", "B=2", "A=3", "C=4", "a=5"}, {"a=5", "B=2", "C=4"}},
      {"only ASCII letters fold in an ASCII name",
       {"A[=1", "a{=2", "A@=3", "a`=4"},
       {"A[=1", "a{=2", "A@=3", "a`=4"}},
      {"non-ASCII name differing in case",
       {"\u00C4PFEL=1", "x=0", "\u00E4pfel=2"},
       {"\u00E4pfel=2", "x=0"}},
      {"simple lower case, not case folding",
       {"\u03A3\u0391=1", "\u03C3\u03B1=2", "\u03C2\u03B1=3"},
       {"\u03C3\u03B1=2", "\u03C2\u03B1=3"}},
      {"no full mapping: sharp s stays",
       {"STRASSE=1", "Stra\u00DFe=2"},
       {"STRASSE=1", "Stra\u00DFe=2"}},
      {"KELVIN SIGN lowers to k", {"\u212A=1", "k=2"}, {"k=2"}},
      {"capital I with dot lowers to i", {"\u0130X=1", "ix=2", "IX=3"}, {"IX=3"}},
      {"empty list", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mergeDuplicateNames(c.input), c.merged) << c.what;
  }
}

TEST(EnvironmentBlock, Layout) {
  // Each entry is followed by a zero and the block by one more: A=1 and B=2 give 3+1+3+1+1 = 9
  // units, and the empty list gives just two zeros.
  EXPECT_EQ(environmentBlock({"A=1", "B=2"}), std::u16string(u"A=1\0B=2\0\0", 9));
  EXPECT_EQ(environmentBlock({}), std::u16string(2, u'\0'));
  EXPECT_EQ(environmentBlock({"=C:=C:\\a"}), std::u16string(u"=C:=C:\\a\0\0", 10));
  // U+1F600 is written as its surrogate pair, U+00E9 as a single unit.
  EXPECT_EQ(environmentBlock({"X=\U0001F600\u00E9"}),
            (std::u16string{u'X', u'=', 0xD83D, 0xDE00, 0xE9, 0, 0}));
}

// The road of one start: snapshot, merge, block.
TEST(EnvironmentBlock, FromTheLauncherEnvironment) {
  FakeWindows windows;
  // Path and PATH merge to PATH=b at the first place, and the lone high surrogate after V= becomes
  // U+FFFD during the snapshot.
  windows.environment = {u"Path=a", u"TEMP=t", std::u16string(u"V=") + char16_t(0xDBFF), u"PATH=b"};
  // PATH=b and its zero take 7 units, TEMP=t and its zero 7, V= with U+FFFD and its zero 4, and
  // the final zero 1, making 19.
  EXPECT_EQ(environmentBlock(mergeDuplicateNames(environmentSnapshot(windows))),
            std::u16string(u"PATH=b\0TEMP=t\0V=\uFFFD\0\0", 19));

  windows.onGetEnvironmentStringsW = [] { return nullptr; };
  // A null block still gives a valid empty block of two zeros.
  EXPECT_EQ(environmentBlock(mergeDuplicateNames(environmentSnapshot(windows))),
            std::u16string(2, u'\0'));
}

}  // namespace
}  // namespace launcher
