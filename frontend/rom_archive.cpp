/*
 * Loads a ROM image into one malloc'ed buffer, from a plain file or from inside a zip. The zip
 * branch reads the whole archive into memory, opens it there with libzip, finds the first entry
 * with a ROM name and unpacks that one. Failures travel up as null, and GB_ReadRomImage adds no
 * message of its own. The archive's bytes must outlive the libzip handle that reads them.
 */
#include "frontend/rom_archive.h"

#include <strings.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>

#include "frontend/file_reader.h"
#include "frontend/messages.h"

namespace {

// The length test comes first so that text + n - m can't point before the start: "Game.GBC" with
// ".gbc" gives 8 - 4 and compares from the dot.
bool EndsWith(const char *text, const char *suffix) {
  const size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && strcasecmp(text + n - m, suffix) == 0;
}

bool IsRomName(const char *name) {
  // The empty name has to be ruled out before strlen - 1 serves as an index.
  if (!name || !name[0] || name[std::strlen(name) - 1] == '/') return false;
  return EndsWith(name, ".gb") || EndsWith(name, ".gbc") || EndsWith(name, ".sgb");
}

// The entry's bytes, exactly as many as its directory entry says; libzip
// checks the CRC once the whole entry has been read.
uint8_t *ReadEntry(zip_t *archive, zip_uint64_t index, const char *path, uint32_t *size) {
  zip_stat_t info;
  zip_stat_init(&info);
  // libzip sets only the fields flagged in info.valid, so the size counts only when ZIP_STAT_SIZE
  // is there.
  if (zip_stat_index(archive, index, 0, &info) != 0 || !(info.valid & ZIP_STAT_SIZE)) {
    GB_ErrorMsg("Couldn't read the archive %s: %s", path, zip_strerror(archive));
    return nullptr;
  }
  if (info.size == 0) {
    GB_ErrorMsg("Size of %s in %s is 0!", info.name, path);
    return nullptr;
  }
  // Tested on the 64-bit size, before it is narrowed: up to 8388608 bytes the casts below lose
  // nothing.
  if (info.size > ROM_IMAGE_MAX) {
    GB_ErrorMsg("%s in %s is too large for a Game Boy ROM (%llu bytes).", info.name, path,
                static_cast<unsigned long long>(info.size));
    return nullptr;
  }
  zip_file_t *file = zip_fopen_index(archive, index, 0);
  if (!file) {
    GB_ErrorMsg("Couldn't read the archive %s: %s", path, zip_strerror(archive));
    return nullptr;
  }
  const size_t length = static_cast<size_t>(info.size);
  uint8_t *buffer = static_cast<uint8_t *>(std::malloc(length + 1));
  if (!buffer) {
    zip_fclose(file);
    GB_ErrorMsg("Not enought memory to load %s!", path);
    return nullptr;
  }
  size_t got = 0;
  bool failed = false;
  // Read one byte past the end: only then has libzip seen the whole entry
  // and compared its CRC.
  for (;;) {
    uint8_t extra;
    // Once the buffer is full, the one further byte goes to `extra`, which leaves buffer[length]
    // for the closing zero. A 32768-byte entry ends well when got is 32768 and the next read
    // returns 0.
    uint8_t *at = got < length ? buffer + got : &extra;
    const zip_uint64_t want = got < length ? length - got : 1;
    zip_int64_t done = zip_fread(file, at, want);
    if (done < 0) {
      failed = true;
      break;
    }
    if (done == 0) break;
    if (got >= length) {  // longer than its directory entry says
      failed = true;
      break;
    }
    got += static_cast<size_t>(done);
  }
  if (failed || got != length) {
    GB_ErrorMsg("Couldn't read the archive %s: %s", path,
                failed ? zip_file_strerror(file) : "the entry is shorter than recorded");
    zip_fclose(file);
    std::free(buffer);
    return nullptr;
  }
  zip_fclose(file);
  buffer[length] = 0;
  *size = static_cast<uint32_t>(length);
  return buffer;
}

uint8_t *ReadArchive(const char *path, uint32_t *size) {
  uint32_t archive_size = 0;
  uint8_t *data = GB_ReadWholeFile(path, &archive_size);
  if (!data) return nullptr;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free `data`, so each path below has to.
  zip_source_t *source = zip_source_buffer_create(data, archive_size, 0, &error);
  zip_t *archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error)
                          : nullptr;
  if (!archive) {
    GB_ErrorMsg("Couldn't read the archive %s: %s", path, zip_error_strerror(&error));
    // A failed open leaves the source with the caller; after a successful one it belongs to the
    // archive.
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    std::free(data);
    return nullptr;
  }
  zip_error_fini(&error);
  uint8_t *image = nullptr;
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  zip_int64_t found = -1;
  for (zip_int64_t i = 0; i < entries && found < 0; i++)
    if (IsRomName(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0))) found = i;
  if (found < 0)
    GB_ErrorMsg("%s holds no Game Boy ROM (.gb, .gbc or .sgb).", path);
  else
    image = ReadEntry(archive, static_cast<zip_uint64_t>(found), path, size);
  zip_discard(archive);  // read only: nothing to write back; frees the source
  std::free(data);
  return image;
}

}  // namespace

bool GB_IsZipPath(const char *path) { return path && EndsWith(path, ".zip"); }

uint8_t *GB_ReadRomImage(const char *path, uint32_t *size) {
  // Set to 0 up front, because ReadArchive writes the size only on success.
  if (size) *size = 0;
  uint32_t ignored = 0;
  if (GB_IsZipPath(path)) return ReadArchive(path, size ? size : &ignored);
  return GB_ReadWholeFile(path, size);
}
