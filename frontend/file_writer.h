// Writes a file as a whole, so that an interrupted or failed write never
// leaves it empty or cut short (the settings file, save and clock files,
// screenshots and printer pages), and never replaces something that is not
// the file itself.
#pragma once

#include <cstddef>
#include <cstdint>

struct GB_FileBlock {
  const uint8_t *data;
  size_t size;
};

// Writes the blocks in order to `path`. Returns 0, or the errno of the step
// that failed (nothing was replaced then).
// - A symbolic link is followed to its final target (a save kept in a
//   synced folder through a link stays a link); a missing final target is
//   created.
// - A regular file (or a new one) is replaced atomically: the blocks go to
//   a temporary file with a short unique name in the target's folder,
//   checked at every write, flushed to the disk, then renamed over the
//   target, which keeps its permission bits. On failure the temporary file
//   is gone and the target is as it was. The temporary name fits whenever
//   the target's name does, however long that is.
// - An existing target that is not a regular file (a device, a FIFO) is
//   written in place as a stream and never replaced; a FIFO without a
//   reader gives ENXIO instead of waiting.
// - A directory is refused with EISDIR.
int GB_WriteFileSafely(const char *path, const GB_FileBlock *blocks, int count);

// --- internal: for tests. Every later write whose final target's path
// starts with `path_prefix` fails with `error` at its first data write, as
// a full disk or a read-only medium would (the temporary file is removed,
// the target kept). A null prefix (or error 0) ends the simulation.
void GB_SimulateWriteFailure(const char *path_prefix, int error);
