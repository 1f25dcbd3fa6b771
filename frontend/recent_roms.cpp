/*
 * Keeps the list of recently loaded ROMs in one global array that owns its strings.
 * GB_RecentRomsAdd moves or inserts an entry at the front, while GB_RecentRomsAppend fills the
 * array in stored order. Slots from `count` upwards are null.
 */
#include "frontend/recent_roms.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

GB_RecentRoms recent_roms;

namespace {

// The path as seen from anywhere: a ROM named relative to the folder the
// program was started in must still be found after a restart elsewhere.
std::string Absolute(const char *path) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved)) return resolved;
  if (path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

int Find(const std::string &path) {
  for (int i = 0; i < recent_roms.count; i++)
    if (path == recent_roms.paths[i]) return i;
  return -1;
}

bool Storable(const char *path) { return path && path[0] && !std::strpbrk(path, "\r\n"); }

}  // namespace

void GB_RecentRomsAdd(const char *path) {
  if (!Storable(path)) return;
  const std::string absolute = Absolute(path);
  int at = Find(absolute);
  char *entry = nullptr;
  if (at >= 0) {
    entry = recent_roms.paths[at];
  } else {
    // With room left this takes the next, null slot; when full it reuses slot 9, dropping the
    // oldest entry.
    at = recent_roms.count < RECENT_ROMS_MAX ? recent_roms.count++ : RECENT_ROMS_MAX - 1;
    std::free(recent_roms.paths[at]);
    entry = strdup(absolute.c_str());
  }
  // Closes the gap at `at`: adding C to A, B, C gives C, A, B with the same string pointers.
  for (int i = at; i > 0; i--) recent_roms.paths[i] = recent_roms.paths[i - 1];
  recent_roms.paths[0] = entry;
}

void GB_RecentRomsAppend(const char *path) {
  // Unlike GB_RecentRomsAdd, the path is stored as given, without resolving it.
  if (!Storable(path) || recent_roms.count >= RECENT_ROMS_MAX || Find(path) >= 0) return;
  recent_roms.paths[recent_roms.count++] = strdup(path);
}

void GB_RecentRomsClear() {
  for (int i = 0; i < recent_roms.count; i++) std::free(recent_roms.paths[i]);
  recent_roms = GB_RecentRoms{};
}

const char *GB_RecentRomsFolder(char *out, int size) {
  out[0] = '\0';
  if (recent_roms.count == 0) return out;
  const char *path = recent_roms.paths[0];
  const char *slash = std::strrchr(path, '/');
  if (!slash) return out;
  // For "/roms/gb/a.gb" the slash is at 8, so 9 characters are kept and `out` needs 10. A smaller
  // buffer gets "" rather than a cut-off folder.
  const int length = static_cast<int>(slash - path) + 1;
  if (length < size) std::snprintf(out, static_cast<size_t>(size), "%.*s", length, path);
  return out;
}
