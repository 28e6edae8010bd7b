// Finding the agent beside the real launcher under Wine: extensions, a
// directory in the way, PATHEXT, unusual and long folder names, links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "wine_harness.h"

namespace e2e {
namespace {

constexpr std::uint32_t kErrorFileNotFound = 2;   // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t kErrorInvalidName = 123;  // ERROR_INVALID_NAME
constexpr const char* kInput = "https://idp.example/sso\r\n";
constexpr const char* kArgument = "--idpUrl=https://idp.example/sso";

// A path as a lookup failure quotes it: every backslash doubled.
std::string quotedPath(const std::string& path) {
  std::string out = "\"";
  for (const char c : path) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The launcher run from start_with_environment.exe with exactly these
// environment entries (Wine would otherwise take PATHEXT from its registry).
RunResult runWithEnvironment(Layout& layout, const fs::path& launcher,
                             std::vector<std::string> entries) {
  entries.push_back("--");
  entries.push_back(windowsPathOf(launcher));
  return run(layout.addProgram("start_with_environment.exe"), {.args = entries, .input = kInput});
}

TEST(AgentLookupE2e, FirstExtensionWhenTheAgentIsMissing) {
  Layout layout;
  const auto launcher = layout.addLauncher();
  layout.addAgent("vemra-saml.exe.com");
  layout.addAgent("vemra-saml.exe.exe");

  const RunResult result = run(launcher, {.input = kInput});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0) << result.err;
  const auto report = parseAgentReport(result.out);
  ASSERT_TRUE(report) << result.out;
  EXPECT_EQ(report->modulePath, layout.windowsPath("vemra-saml.exe.com"));
  // The command line still names the agent as joined.
  EXPECT_EQ(report->args,
            (std::vector<std::string>{layout.windowsPath("vemra-saml.exe"), kArgument}));
}

TEST(AgentLookupE2e, DirectoryOfTheAgentsNameIsPassedOver) {
  Layout layout;
  const auto launcher = layout.addLauncher();
  layout.addDirectory("vemra-saml.exe");
  layout.addAgent("vemra-saml.exe.exe");

  const RunResult result = run(launcher, {.input = kInput});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0) << result.err;
  const auto report = parseAgentReport(result.out);
  ASSERT_TRUE(report) << result.out;
  EXPECT_EQ(report->modulePath, layout.windowsPath("vemra-saml.exe.exe"));
}

TEST(AgentLookupE2e, OnlyADirectoryIsNoAgent) {
  Layout layout;
  const auto launcher = layout.addLauncher();
  layout.addDirectory("vemra-saml.exe");

  const RunResult result = run(launcher, {.input = kInput});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(failureMessage(result.err),
            "exec: " + quotedPath(layout.windowsPath("vemra-saml.exe")) + ": file does not exist");
}

TEST(AgentLookupE2e, MissingAgentShowsTheQuotedPath) {
  Layout layout;
  const auto launcher = layout.addLauncher();

  const RunResult result = run(launcher, {.input = kInput});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  const std::string agentExe = layout.windowsPath("vemra-saml.exe");
  EXPECT_EQ(failureMessage(result.err), "exec: " + quotedPath(agentExe) + ": file does not exist");
  EXPECT_NE(failureMessage(result.err).find(R"(\\vemra-saml.exe")"), std::string::npos);
}

TEST(AgentLookupE2e, PathextFromTheEnvironmentOfTheLauncher) {
  Layout layout;
  const auto launcher = layout.addLauncher();
  layout.addAgent("vemra-saml.exe.exe");
  layout.addAgent("vemra-saml.exe.com");  // first in Wine's own list, not in this one

  const RunResult result = runWithEnvironment(layout, launcher, {"PATHEXT=;EXE"});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0) << result.err;
  const auto report = parseAgentReport(result.out);
  ASSERT_TRUE(report) << result.out;
  EXPECT_EQ(report->modulePath, layout.windowsPath("vemra-saml.exe.exe"));
}

TEST(AgentLookupE2e, EmptyExtensionListShowsTheQueryThatFailed) {
  Layout layout;
  const auto launcher = layout.addLauncher();
  layout.addAgent("vemra-saml.exe.com");  // never tried with an empty list

  const RunResult result = runWithEnvironment(layout, launcher, {"PATHEXT=;"});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  const std::string agentExe = layout.windowsPath("vemra-saml.exe");
  EXPECT_EQ(failureMessage(result.err), "exec: " + quotedPath(agentExe) + ": FindFirstFile " +
                                            agentExe + ": " +
                                            systemMessage(layout, kErrorFileNotFound));
}

TEST(AgentLookupE2e, EmptyExtensionListAndADirectory) {
  Layout layout;
  const auto launcher = layout.addLauncher();
  layout.addDirectory("vemra-saml.exe");

  const RunResult result = runWithEnvironment(layout, launcher, {"PATHEXT=;;;"});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(failureMessage(result.err),
            "exec: " + quotedPath(layout.windowsPath("vemra-saml.exe")) + ": permission denied");
}

TEST(AgentLookupE2e, FolderWithSpacesAccentAndEmoji) {
  // Wine maps Unix file names by the locale's character set, UTF-8 in every
  // process that the harness starts.
  const std::string folder = "a b \xC3\xA9 \xF0\x9F\x98\x80/";
  Layout layout;
  const auto launcher = layout.addLauncher(folder + "launcher.exe");
  layout.addAgent(folder + "vemra-saml.exe");

  const RunResult result = run(launcher, {.input = kInput});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0) << result.err;
  const auto report = parseAgentReport(result.out);
  ASSERT_TRUE(report) << result.out;
  const std::string agentExe = layout.windowsPath(folder + "vemra-saml.exe");
  EXPECT_EQ(report->modulePath, agentExe);
  EXPECT_EQ(report->args, (std::vector<std::string>{agentExe, kArgument}));
}

// A folder below the layout, of elements of at most 100 bytes, in which the
// agent's path (Windows form) is exactly agentExeLength bytes long.
std::string deepFolder(const Layout& layout, std::size_t agentExeLength) {
  const std::size_t base = layout.windowsPath().size() + 1;  // the layout and "\"
  const std::size_t tail = std::string("\\vemra-saml.exe").size();
  EXPECT_GT(agentExeLength, base + tail);
  std::size_t remaining = agentExeLength - base - tail;
  std::string folder;
  for (; remaining > 100; remaining -= 100) folder += std::string(99, 'd') + "/";
  return folder + std::string(remaining, 'd');
}

TEST(AgentLookupE2e, AgentPathOfTwoHundredFortyEightBytes) {
  // The first length that is queried in the extended-length form.
  Layout layout;
  const std::string folder = deepFolder(layout, 248);
  const auto launcher = layout.addLauncher(folder + "/launcher.exe");
  layout.addAgent(folder + "/vemra-saml.exe");
  const std::string agentExe = layout.windowsPath(folder + "/vemra-saml.exe");
  ASSERT_EQ(agentExe.size(), 248u);

  const RunResult result = run(launcher, {.input = kInput});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0) << result.err;
  const auto report = parseAgentReport(result.out);
  ASSERT_TRUE(report) << result.out;
  EXPECT_EQ(report->modulePath, agentExe);
  EXPECT_EQ(report->args, (std::vector<std::string>{agentExe, kArgument}));
}

TEST(AgentLookupE2e, AgentBeyondWhatWineCanStartIsStillFound) {
  // Wine starts no program whose path is longer than about 260 units: the
  // agent is found, and its start fails with the found path. Wine's reason is
  // "file not found" or "invalid name", depending on where the folder lies.
  // Without an agent the same folder gives the lookup failure.
  Layout layout;
  const std::string found = deepFolder(layout, 300) + "/";
  const std::string missing = found + "x/";
  const auto launcher = layout.addLauncher(found + "launcher.exe");
  layout.addAgent(found + "vemra-saml.exe.exe");
  const auto launcherAlone = layout.addLauncher(missing + "launcher.exe");
  const std::string agentExe = layout.windowsPath(found + "vemra-saml.exe");
  const std::string startFailure = "fork/exec " + agentExe + ".exe: ";
  const std::vector<std::string> refusals = {
      startFailure + systemMessage(layout, kErrorFileNotFound),
      startFailure + systemMessage(layout, kErrorInvalidName)};

  const RunResult result = run(launcher, {.input = kInput});
  const RunResult alone = run(launcherAlone, {.input = kInput});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  const std::string message = failureMessage(result.err);
  EXPECT_NE(std::find(refusals.begin(), refusals.end(), message), refusals.end()) << message;
  ASSERT_FALSE(alone.timedOut);
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(failureMessage(alone.err),
            "exec: " + quotedPath(layout.windowsPath(missing + "vemra-saml.exe")) +
                ": file does not exist");
}

// What this cannot show: Wine presents a Unix symbolic link to a file as a
// plain file (attributes 0x20, no reparse point), so the lookup takes it by
// its own attributes and never reaches the branch that follows links. The
// link rules (symbolic links and mount points to files and directories,
// dangling links, targets that cannot be read) are the "symlink", "mount
// point" and "dangling" rows of ExistenceTest.Branches in agent_lookup_test.cpp.
TEST(AgentLookupE2e, AgentThroughASymbolicLink) {
  Layout layout;
  const auto launcher = layout.addLauncher();
  const auto target = layout.addAgent("elsewhere/real-agent.exe");
  layout.addSymlink("vemra-saml.exe", target);

  const RunResult result = run(launcher, {.input = kInput});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0) << result.err;
  const auto report = parseAgentReport(result.out);
  ASSERT_TRUE(report) << result.out;
  EXPECT_EQ(report->args,
            (std::vector<std::string>{layout.windowsPath("vemra-saml.exe"), kArgument}));
}

}  // namespace
}  // namespace e2e
