#!/usr/bin/env bash
# Installs what building and testing the launcher needs, where it is missing:
# the MinGW-w64 cross compiler, Wine, CMake, GoogleTest (also its sources, which
# the Windows build compiles for the real seam's own tests), Google Benchmark,
# clang (for the fuzz targets), clang-format (for the format check) and python3
# (for the large-input benchmark). Debian packages only; safe to run again.
set -euo pipefail

missing=()
need() { # need PACKAGE TEST...
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || missing+=("$package")
}
need g++-mingw-w64-x86-64-posix command -v x86_64-w64-mingw32-g++-posix
need wine64 test -x /usr/lib/wine/wine64
need cmake command -v cmake
need g++ command -v g++
need libgtest-dev test -f /usr/include/gtest/gtest.h
need googletest test -f /usr/src/googletest/CMakeLists.txt
need libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
need clang command -v clang++
need clang-format command -v clang-format
need libclang-rt-14-dev sh -c 'ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'
need python3 command -v python3

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
