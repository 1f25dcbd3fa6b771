// The tests' temporary directory goes away with the process that made it,
// so a full test run (one process per test case) leaves nothing in /tmp.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/test_support.h"

// Run again as a child process (TOVAKI_TEMP_CHILD set), the test fills its
// temporary directory and prints where it is; the parent then checks that
// nothing of it is left once the child has exited.
TEST(TestTempDir, RemovedWhenTheProcessEnds) {
  if (std::getenv("TOVAKI_TEMP_CHILD")) {
    std::string dir = TestTempDir();
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "a/b'").c_str()), 0);
    std::ofstream(dir + "a/b/file.sav") << "data";
    std::ofstream(dir + "top.gb") << "rom";
    std::printf("temp=%s\n", dir.c_str());
    return;
  }
  char exe[4096];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  exe[length] = '\0';
  std::string out = TestTempDir() + "child.out";
  std::string command = std::string("TOVAKI_TEMP_CHILD=1 '") + exe +
                        "' --gtest_filter=TestTempDir.RemovedWhenTheProcessEnds >'" + out + "'";
  int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  std::string text = TestReadText(out);
  size_t at = text.find("temp=");
  ASSERT_NE(at, std::string::npos) << text;
  std::string child_dir = text.substr(at + 5, text.find('\n', at) - at - 5);
  ASSERT_FALSE(child_dir.empty());
  EXPECT_NE(child_dir, TestTempDir());
  EXPECT_FALSE(TestFileExists(child_dir)) << child_dir << " was left behind";
}
