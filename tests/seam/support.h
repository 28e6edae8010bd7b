// What the real seam's own tests share: the seam, guarded buffers, handles
// that close themselves, pipes and files.
//
// A buffer the seam fills has a guard region after the room the seam is told
// of, so that a size passed in other units, or too large, shows; a structure
// it fills is first filled with a marker, so that a field it does not copy
// shows.
#pragma once

#include "windows_api.h"

// clang-format off: must stay after windows_api.h
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace seam_test {

inline launcher::WindowsApi& seam() { return launcher::realWindowsApi(); }

inline const char16_t* u(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }
inline char16_t* u(wchar_t* text) { return reinterpret_cast<char16_t*>(text); }
inline std::u16string u16(std::wstring_view text) { return {text.begin(), text.end()}; }

// A room of `room` elements that the seam is told of, then a guard region,
// all filled with a marker that no call writes.
template <class T>
class Guarded {
 public:
  static constexpr std::size_t kGuard = 64;
  static constexpr T kMarker = static_cast<T>(0xA5A5);

  explicit Guarded(std::size_t room) : room_(room), data_(room + kGuard, kMarker) {}
  T* data() { return data_.data(); }
  std::uint32_t room() const { return static_cast<std::uint32_t>(room_); }
  // The first `count` elements.
  std::basic_string<T> text(std::size_t count) const { return {data_.data(), count}; }
  bool guardIntact() const {
    return std::all_of(data_.begin() + static_cast<std::ptrdiff_t>(room_), data_.end(),
                       [](T value) { return value == kMarker; });
  }

 private:
  std::size_t room_;
  std::vector<T> data_;
};

// A handle closed when it goes.
class Owned {
 public:
  explicit Owned(HANDLE handle = nullptr) : handle_(handle) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }
  HANDLE get() const { return handle_; }
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = handle;
  }
  HANDLE release() { return std::exchange(handle_, nullptr); }

 private:
  HANDLE handle_;
};

struct Pipe {
  Owned read, write;
  Pipe() {
    HANDLE r = nullptr, w = nullptr;
    EXPECT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    read.reset(r);
    write.reset(w);
  }
};

inline DWORD handleFlags(HANDLE handle) {
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(handle, &flags));
  return flags;
}

inline bool isHandle(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

inline std::string readAvailable(HANDLE pipe) {
  DWORD available = 0;
  EXPECT_TRUE(PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr));
  std::string bytes(available, '\0');
  DWORD read = 0;
  if (available > 0) {
    EXPECT_TRUE(ReadFile(pipe, bytes.data(), available, &read, nullptr));
  }
  bytes.resize(read);
  return bytes;
}

inline void writeBytes(HANDLE handle, std::string_view bytes) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  ASSERT_EQ(written, bytes.size());
}

// A file in the current directory with the given content, removed at the end.
class TempFile {
 public:
  TempFile(const wchar_t* name, std::string_view content) : name_(name) {
    Owned file(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
    EXPECT_NE(file.get(), INVALID_HANDLE_VALUE);
    writeBytes(file.get(), content);
  }
  ~TempFile() { DeleteFileW(name_.c_str()); }
  const wchar_t* name() const { return name_.c_str(); }

 private:
  std::wstring name_;
};

inline std::string fileContent(const wchar_t* name) {
  Owned file(CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return "<cannot open>";
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  return bytes;
}

// UTF-8 of wide text.
inline std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

}  // namespace seam_test
