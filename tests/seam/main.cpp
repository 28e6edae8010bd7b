// The real seam's own tests: a Windows GoogleTest program that holds each
// member of the real seam to the call it makes, under a real Windows API (Wine,
// run by windows_api_e2e_test.cpp). Started with "--child", it is instead the
// child process of the process members' tests (child.h).
#include <gtest/gtest.h>

#include "child.h"

int wmain(int argc, wchar_t** argv) {
  seam_test::runChildModeIfAsked(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
