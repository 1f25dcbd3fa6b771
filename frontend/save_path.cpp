/*
 * Works out the two places a save may have, beside the ROM and in the user's data folder, makes
 * the folders for a file and picks the copy to read. An empty string stands for a place that isn't
 * available. Nothing is written here but folders, and finding a path doesn't create its folder:
 * that takes a call of GB_MakeFolderFor.
 */
#include "frontend/save_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// `folder` without the slashes at its end ("/" stays "").
std::string Trimmed(const char *folder) {
  std::string trimmed = folder;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  return trimmed;
}

}  // namespace

std::string GB_FallbackSaveFolder() {
  // A relative XDG_DATA_HOME is to be ignored, as the XDG base directory
  // rules say.
  const char *data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return Trimmed(data) + "/tovaki/saves/";
  const char *home = std::getenv("HOME");
  // With HOME unset or relative, the password database is asked, and its folder too must be
  // absolute.
  if (!home || home[0] != '/') {
    struct passwd *entry = getpwuid(getuid());
    home = entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : nullptr;
  }
  if (!home) return "";
  return Trimmed(home) + "/.local/share/tovaki/saves/";
}

GB_SavePaths GB_SavePathsFor(const char *rom_base_name, const char *extension) {
  GB_SavePaths paths;
  if (!rom_base_name) return paths;
  paths.beside = std::string(rom_base_name) + extension;
  std::string folder = GB_FallbackSaveFolder();
  const char *slash = std::strrchr(rom_base_name, '/');
  const char *name = slash ? slash + 1 : rom_base_name;
  // A base name ending in a slash has no file part and gets no fallback.
  if (!folder.empty() && *name) paths.fallback = folder + name + extension;
  // A ROM kept in the fallback folder itself has only the one place.
  if (paths.fallback == paths.beside) paths.fallback.clear();
  return paths;
}

int GB_MakeFolderFor(const std::string &file) {
  size_t end = file.rfind('/');
  if (end == std::string::npos || end == 0) return 0;
  // Starts at 1 so that a leading slash doesn't give an empty folder name. For "/a/b/x.sav", end
  // is 4 and the folders tried are "/a" at 2 and "/a/b" at 4.
  for (size_t at = 1; at <= end; at++) {
    if (at != end && file[at] != '/') continue;
    std::string folder = file.substr(0, at);
    struct stat info;
    if (stat(folder.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return ENOTDIR;
      continue;
    }
    // EEXIST is no failure: another process may have made the folder since the stat.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno ? errno : EIO;
  }
  return 0;
}

std::string GB_SaveToRead(const GB_SavePaths &paths) {
  struct stat beside, fallback;
  bool has_beside = !paths.beside.empty() && stat(paths.beside.c_str(), &beside) == 0 &&
                    S_ISREG(beside.st_mode);
  bool has_fallback = !paths.fallback.empty() && stat(paths.fallback.c_str(), &fallback) == 0 &&
                      S_ISREG(fallback.st_mode);
  if (has_beside && has_fallback) {
    // Nanoseconds decide only when the seconds are equal; on a full tie the copy beside the ROM is
    // read.
    bool fallback_newer =
        fallback.st_mtim.tv_sec != beside.st_mtim.tv_sec
            ? fallback.st_mtim.tv_sec > beside.st_mtim.tv_sec
            : fallback.st_mtim.tv_nsec > beside.st_mtim.tv_nsec;
    return fallback_newer ? paths.fallback : paths.beside;
  }
  if (has_beside) return paths.beside;
  if (has_fallback) return paths.fallback;
  return "";
}
