/*
 * Decides whether the program keeps its files beside itself or in the user's own folders.
 * GB_ChooseFolders tests run.program_dir, works out the XDG folders and, when installed, replaces
 * program_dir with the settings folder, so code that looks for files there must run after it.
 * GB_MakeFolders creates the settings folder; the pictures folder is only named here.
 */
#include "frontend/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/run.h"

GB_Folders folders;

namespace {

bool IsFolder(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// An XDG variable counts only when it holds an absolute path.
std::string XdgFolder(const char *variable, const char *fallback) {
  const char *value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  const char *home = std::getenv("HOME");
  if (!home || home[0] != '/') return "";
  return std::string(home) + "/" + fallback;
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

bool GB_IsInstalledProgramDir(const char *program_dir) {
  if (!program_dir) return false;
  const std::string dir = program_dir;
  // The size test comes first because size() - 5 would wrap around for a shorter path.
  const bool in_bin = dir.size() >= 5 && dir.compare(dir.size() - 5, 5, "/bin/") == 0;
  if (in_bin && IsFile(dir + "../share/applications/tovaki.desktop")) return true;
  // access() also fails for a folder that does not exist, which then counts as installed.
  return access(program_dir, W_OK) != 0;
}

bool GB_ChooseFolders() {
  folders.installed = false;
  std::free(folders.pictures_dir);
  folders.pictures_dir = nullptr;
  if (!GB_IsInstalledProgramDir(run.program_dir)) return true;
  const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
  const std::string pictures = XdgFolder("XDG_PICTURES_DIR", "Pictures");
  if (config.empty() || pictures.empty()) return false;
  const std::string settings_dir = WithSlash(config) + "tovaki/";
  // Made now, so that the settings can be written at exit; boot ROMs are
  // looked for in its boot/ folder.
  GB_MakeFolders(settings_dir.c_str());
  std::free(run.program_dir);
  run.program_dir = strdup(settings_dir.c_str());
  folders.pictures_dir = strdup((WithSlash(pictures) + "tovaki/").c_str());
  folders.installed = true;
  return true;
}

// Works through the prefixes that end before a slash: for /a/b the empty one (skipped), /a, then
// /a/b. EEXIST is accepted because another process may create the folder between the test and
// mkdir; the last IsFolder decides.
bool GB_MakeFolders(const char *path) {
  std::string partial;
  const std::string whole = path;
  size_t at = 0;
  while (at <= whole.size()) {
    size_t slash = whole.find('/', at);
    if (slash == std::string::npos) slash = whole.size();
    partial = whole.substr(0, slash);
    if (!partial.empty() && !IsFolder(partial) && mkdir(partial.c_str(), 0755) != 0 &&
        errno != EEXIST)
      return false;
    at = slash + 1;
  }
  return IsFolder(whole);
}
