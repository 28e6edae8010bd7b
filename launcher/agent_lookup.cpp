#include "agent_lookup.h"

#include <algorithm>
#include <cstdint>

#include "text.h"
#include "windows_path.h"

namespace launcher {
namespace {

constexpr std::uint32_t kModulePathStep = 1024;
// Room for a usual PATHEXT value; a longer one takes a second call.
constexpr std::uint32_t kPathextFirstBuffer = 256;
// The operation word of an attribute query that fails.
constexpr std::string_view kAttributesOperation = "GetFileAttributesEx";

// The value of PATHEXT in full; empty when it is unset, empty or unreadable.
std::string readPathext(WindowsApi& api) {
  const std::u16string name = u"PATHEXT";
  std::u16string buffer(kPathextFirstBuffer, u'\0');
  for (;;) {
    const auto size = static_cast<std::uint32_t>(buffer.size());
    api.SetLastError(0);
    const std::uint32_t count = api.GetEnvironmentVariableW(name.c_str(), buffer.data(), size);
    if (count == 0) return {};
    // A buffer too small gives the size needed, terminator included.
    if (count < size) return fromWide(std::u16string_view(buffer).substr(0, count));
    // Always larger than before: a count equal to the size must not repeat the call.
    buffer.assign(std::max(count, size + 1), u'\0');
  }
}

// What the existence test has learnt about an entry.
struct Entry {
  std::uint32_t attributes = 0;
  std::uint32_t reparseTag = 0;
};

}  // namespace

Result<std::string> executablePath(WindowsApi& api) {
  for (std::uint32_t size = kModulePathStep;; size += kModulePathStep) {
    std::u16string buffer(size, u'\0');
    api.SetLastError(0);
    const std::uint32_t count = api.GetModuleFileNameW(buffer.data(), size);
    if (count == 0) return {{}, lastErrorFailure(api)};
    // A count that reaches the size means the path was cut.
    if (count < size) return {fromWideUntilZero(buffer), {}};
  }
}

std::vector<std::string> extensionList(std::string_view pathext) {
  if (pathext.empty()) return {".com", ".exe", ".bat", ".cmd"};
  const std::string lower = lowercase(pathext);
  std::vector<std::string> list;
  std::string_view rest = lower;
  for (;;) {
    const std::size_t cut = rest.find(';');
    const std::string_view item = rest.substr(0, cut);
    if (!item.empty()) {
      std::string& extension = list.emplace_back(item[0] == '.' ? "" : ".");
      extension += item;
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return list;
}

Failure existenceTest(WindowsApi& api, std::string_view path) {
  // Every query below asks for this form; failures name the path as given.
  const Result<std::u16string> query = terminatedWide(extendedLengthPath(path));
  if (query.err) return Failure::pathFailure(kAttributesOperation, path, query.err);
  const char16_t* name = query.value.c_str();

  Entry found;
  win::WIN32_FILE_ATTRIBUTE_DATA data;
  api.SetLastError(0);
  const bool haveAttributes = api.GetFileAttributesExW(name, &data);
  if (haveAttributes && (data.dwFileAttributes & win::FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    found.attributes = data.dwFileAttributes;
  } else {
    if (!haveAttributes && api.GetLastError() == win::ERROR_INVALID_NAME) {
      return Failure::pathFailure(kAttributesOperation, path, lastErrorFailure(api));
    }
    // Other failures (a file in use, among others) and reparse points: the
    // directory entry itself tells the attributes and the reparse tag.
    win::WIN32_FIND_DATAW entry;
    api.SetLastError(0);
    const Handle search = api.FindFirstFileW(name, &entry);
    if (search == win::INVALID_HANDLE_VALUE) {
      return Failure::pathFailure("FindFirstFile", path, lastErrorFailure(api));
    }
    api.SetLastError(0);
    api.FindClose(search);
    found = {entry.dwFileAttributes, entry.dwReserved0};
  }

  if ((found.attributes & win::FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (found.reparseTag == win::IO_REPARSE_TAG_SYMLINK ||
       found.reparseTag == win::IO_REPARSE_TAG_MOUNT_POINT)) {
    // A link: judge what it leads to.
    api.SetLastError(0);
    const Handle file =
        api.CreateFileW(name, 0, 0, win::OPEN_EXISTING, win::FILE_FLAG_BACKUP_SEMANTICS);
    if (file == win::INVALID_HANDLE_VALUE) {
      return Failure::pathFailure("CreateFile", path, lastErrorFailure(api));
    }
    win::BY_HANDLE_FILE_INFORMATION information;
    api.SetLastError(0);
    const bool haveInformation = api.GetFileInformationByHandle(file, &information);
    const Failure failure = haveInformation ? Failure() : lastErrorFailure(api);
    api.SetLastError(0);
    api.CloseHandle(file);
    if (failure) return Failure::pathFailure("GetFileInformationByHandle", path, failure);
    found.attributes = information.dwFileAttributes;
  }

  if ((found.attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Failure::fixedText(kPermissionDenied);
  }
  return {};
}

// existenceTest gives no failure when the candidate passes, so
// `!existenceTest(...)` reads "passes". Without extensions agentExe is the only
// candidate, and why it failed is the lookup's reason. With extensions a
// candidate that fails only sends the lookup on to the next one, and when
// none passes no single test's reason speaks for them all: the reason is then
// "file does not exist".
Result<std::string> lookUpAgent(WindowsApi& api, std::string_view agentExe) {
  const std::vector<std::string> extensions = extensionList(readPathext(api));
  if (extensions.empty()) {
    const Failure failure = existenceTest(api, agentExe);
    if (failure) return {{}, Failure::lookupFailure(agentExe, failure)};
    return {std::string(agentExe), {}};
  }
  if (!existenceTest(api, agentExe)) return {std::string(agentExe), {}};
  for (const std::string& extension : extensions) {
    std::string candidate(agentExe);
    candidate += extension;
    if (!existenceTest(api, candidate)) return {std::move(candidate), {}};
  }
  return {{}, Failure::lookupFailure(agentExe, Failure::fixedText(kFileDoesNotExist))};
}

}  // namespace launcher
