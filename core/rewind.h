// The rewind ring: machine snapshots, one a frame, in one fixed arena.
//
// The newest snapshot is kept whole. Every older one is stored as the XOR of
// it and the snapshot after it, run-length coded: a frame changes a few
// hundred bytes of a machine state of 34-180 KB, so the delta is mostly one
// long run of zeros. Dropping the newest applies its delta to the whole copy
// and so yields the one before it; when the arena is full the oldest delta
// goes. The module knows nothing of what a snapshot holds: it works on byte
// buffers of one size (a push of another size starts the ring afresh).
//
// A snapshot is handed in as pieces, in order, straight from where they
// live: each is compared with the newest snapshot at the same place, and
// only the bytes that differ are coded and copied into it, so a push writes
// little more than what changed.
//
// Nothing is allocated per push: the arena is allocated once, the newest
// snapshot and the coding buffer when the snapshot size changes.
#pragma once

#include <cstddef>
#include <cstdint>

// A byte range of a snapshot that the caller knows to equal the same range
// of the snapshot before (an unchanged cartridge RAM bank): the delta codes
// it as zeros without reading it.
struct GB_RewindSpan {
  uint32_t offset;
  uint32_t length;
};

constexpr size_t kRewindArenaBytes = size_t{64} << 20;
constexpr int kRewindMaxClean = 32;

struct GB_Rewind {
  uint8_t *arena;          // the deltas, oldest at `tail`, newest ending at `head`
  size_t arena_size;
  size_t head;             // where the next delta goes
  size_t tail;             // start of the oldest delta
  size_t wrap;             // end of the used part before a wrap to 0, or 0
  size_t used;             // bytes held by deltas (headers included)
  uint32_t deltas;         // deltas held; snapshots held = deltas + (has_newest)
  uint32_t has_newest;
  uint32_t snapshot_size;
  uint64_t newest_tag;     // the caller's position of the newest snapshot
  uint8_t *newest;         // the newest snapshot, whole
  uint8_t *coded;          // coding buffer of one delta
  size_t coded_size;
  // The push being handed in.
  uint32_t push_open;      // begun and not refused
  uint32_t push_fresh;     // nothing to code against: the bytes are copied
  uint32_t push_overflow;  // the delta would not fit `coded`: none is kept
  uint32_t push_pos;       // offset of the next byte
  size_t push_zeros;       // the zero run so far
  uint8_t *push_base;      // where the delta starts: in the arena, or `coded`
  size_t push_at;          // its offset in the arena, or SIZE_MAX when in `coded`
  uint8_t *push_out;       // where the next token goes
  GB_RewindSpan clean[kRewindMaxClean];  // the push's unchanged ranges
  int clean_count, clean_next;
  uint64_t pushes, drops_oldest;  // counters for the measurements
};
extern GB_Rewind rewind_ring;

// Allocates the arena (`bytes`, at least 4 KiB). Returns false when the
// memory is not there. Any snapshots held are dropped.
bool GB_RewindInit(size_t bytes);
// Frees everything.
void GB_RewindFree();
// Drops every snapshot, keeps the arena.
void GB_RewindClear();
inline bool GB_RewindReady() { return rewind_ring.arena != nullptr; }

// A push in pieces: GB_RewindPushBegin with the snapshot's size (false
// only when it cannot be allocated), GB_RewindPushBytes for each piece in
// order, then GB_RewindPushEnd, which makes it the newest, tagged `tag` (a
// frame number or a step count: the caller's position, which must grow
// from push to push). `clean` lists ranges (by ascending offset, not
// overlapping, at most kRewindMaxClean) known to be unchanged since the
// previous push: their bytes must still be handed in but are not read.
// A push whose pieces do not add up to the size is refused by
// GB_RewindPushEnd (false), and the ring starts afresh.
bool GB_RewindPushBegin(uint32_t size, const GB_RewindSpan *clean, int clean_count);
void GB_RewindPushBytes(const void *data, size_t n);
bool GB_RewindPushEnd(uint64_t tag);
// All of `data` as one piece.
bool GB_RewindPush(const uint8_t *data, uint32_t size, uint64_t tag);

// Snapshots held (the newest included).
inline uint32_t GB_RewindCount() {
  return rewind_ring.deltas + rewind_ring.has_newest;
}
// The newest snapshot (null when none) and its tag and size.
const uint8_t *GB_RewindNewest(uint64_t *tag, uint32_t *size);
// Drops the newest snapshot, making the one before it the newest. Returns
// false (and drops it anyway) when it was the only one.
bool GB_RewindDropNewest();
// Bytes of the arena in use.
inline size_t GB_RewindUsed() { return rewind_ring.used; }
