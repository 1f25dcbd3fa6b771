// Where the files go: beside a program run from a folder of its own, in the
// XDG folders for an installed one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "core/run.h"
#include "frontend/folders.h"
#include "tests/test_support.h"
#include "video/screenshot.h"

namespace {

// Sets an environment variable for the test's lifetime (unset when null).
struct Env {
  std::string name;
  // The value to put back, copied into a string because the pointer from getenv need not stay
  // valid once setenv or unsetenv runs.
  std::string old;
  // Keeps a variable that was unset apart from one set to an empty string; the destructor removes
  // the first and restores the second.
  bool had;
  Env(const char *n, const char *value) : name(n) {
    const char *o = std::getenv(n);
    had = o != nullptr;
    if (had) old = o;
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~Env() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// The folder choice lives in the globals run and folders, so each test has to leave them empty for
// the next one.
class Folders : public ::testing::Test {
 protected:
  // Both strings are released with free, which accepts null, and the pointers are cleared so that
  // no later test reads or frees them again.
  void TearDown() override {
    std::free(run.program_dir);
    run.program_dir = nullptr;
    std::free(folders.pictures_dir);
    folders = GB_Folders{};
  }
};

TEST_F(Folders, InstalledLayoutIsRecognised) {
  const std::string root = TestNewDir("layout");
  ASSERT_TRUE(GB_MakeFolders((root + "prefix/bin").c_str()));
  ASSERT_TRUE(GB_MakeFolders((root + "prefix/share/applications").c_str()));
  ASSERT_TRUE(GB_MakeFolders((root + "build").c_str()));
  ASSERT_TRUE(GB_MakeFolders((root + "other/bin").c_str()));
  ASSERT_TRUE(CartWrite({'x'}, root + "prefix/share/applications/tovaki.desktop"));
  const struct {
    std::string dir;
    bool installed;
  } cases[] = {
      {root + "prefix/bin/", true},
      {root + "build/", false},
      {root + "other/bin/", false},  // a bin/ folder without the desktop entry
      {root + "missing/", true},     // a folder that cannot be written
  };
  for (const auto &c : cases) EXPECT_EQ(GB_IsInstalledProgramDir(c.dir.c_str()), c.installed) << c.dir;
}

TEST_F(Folders, InstalledProgramUsesTheXdgFolders) {
  const std::string root = TestNewDir("xdg");
  ASSERT_TRUE(GB_MakeFolders((root + "prefix/bin").c_str()));
  ASSERT_TRUE(GB_MakeFolders((root + "prefix/share/applications").c_str()));
  ASSERT_TRUE(CartWrite({'x'}, root + "prefix/share/applications/tovaki.desktop"));
  const struct {
    // Null leaves the variable unset for that row.
    const char *config, *pictures;
    std::string settings_dir, pictures_dir;
  } cases[] = {
      {nullptr, nullptr, root + "home/.config/tovaki/", root + "home/Pictures/tovaki/"},
      {"/relative-does-not-count", nullptr, root + "home/.config/tovaki/",
       root + "home/Pictures/tovaki/"},
  };
  // Declared outside the loop so that it outlasts every case below, keeping the default folders
  // inside the test's own directory.
  Env home("HOME", (root + "home").c_str());
  for (const auto &c : cases) {
    // The second row's text has 'r' at index 1, so the variable becomes "relative", with no
    // leading slash, and the expected folder is still home/.config/tovaki/. A null config stops at
    // the first test and is passed on as null.
    Env config("XDG_CONFIG_HOME", c.config && c.config[1] == 'r' ? "relative" : c.config);
    Env pictures("XDG_PICTURES_DIR", c.pictures);
    // Needed on every pass: GB_ChooseFolders puts the settings folder in run.program_dir, so the
    // next pass would otherwise start from there instead of prefix/bin/.
    GB_SetProgramDir((root + "prefix/bin/tovaki").c_str());
    ASSERT_TRUE(GB_ChooseFolders());
    EXPECT_TRUE(folders.installed);
    EXPECT_EQ(std::string(run.program_dir), c.settings_dir);
    EXPECT_EQ(std::string(folders.pictures_dir), c.pictures_dir);
    struct stat info;
    EXPECT_EQ(stat(c.settings_dir.c_str(), &info), 0) << "settings folder made";
  }
  {
    Env config("XDG_CONFIG_HOME", (root + "cfg").c_str());
    Env pictures("XDG_PICTURES_DIR", (root + "pics").c_str());
    GB_SetProgramDir((root + "prefix/bin/tovaki").c_str());
    ASSERT_TRUE(GB_ChooseFolders());
    EXPECT_EQ(std::string(run.program_dir), root + "cfg/tovaki/");
    EXPECT_EQ(std::string(folders.pictures_dir), root + "pics/tovaki/");
    // Pictures go there, the folder made with its parents on first use.
    char directory[1024];
    GB_PictureDirectory(directory, sizeof directory);
    EXPECT_EQ(std::string(directory), root + "pics/tovaki/");
    char error[512];
    EXPECT_EQ(GB_EnsureScreenshotDir(error, sizeof error), 1) << error;
    struct stat info;
    EXPECT_EQ(stat((root + "pics/tovaki").c_str(), &info), 0);
  }
  // Run from a folder of its own: nothing moves.
  GB_SetProgramDir((root + "prefix/tovaki").c_str());
  ASSERT_TRUE(GB_ChooseFolders());
  EXPECT_FALSE(folders.installed);
  EXPECT_EQ(std::string(run.program_dir), root + "prefix/");
  // The block above left a pictures folder set, so null here also shows that choosing again drops
  // the earlier choice.
  EXPECT_EQ(folders.pictures_dir, nullptr);
}

}  // namespace
