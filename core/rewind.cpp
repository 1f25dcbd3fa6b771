#include "core/rewind.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

GB_Rewind rewind_ring;

namespace {

// A delta in the arena: its length, the tag of the snapshot it restores,
// the coded XOR, and the length once more at the end so that the newest
// can be found from `head` and the oldest from `tail`.
constexpr size_t kHeader = 4 + 8;
constexpr size_t kFooter = 4;

uint32_t Load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
uint64_t Load64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint8_t *PutCount(uint8_t *p, size_t value) {
  while (value >= 0x80) {
    *p++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *p++ = static_cast<uint8_t>(value);
  return p;
}

// Reads a count written by PutCount; null when it runs past `end`.
const uint8_t *GetCount(const uint8_t *p, const uint8_t *end, size_t *value) {
  size_t v = 0;
  for (int shift = 0; p < end && shift < 35; shift += 7) {
    const uint8_t b = *p++;
    v |= static_cast<size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      *value = v;
      return p;
    }
  }
  return nullptr;
}

#if defined(__SSE2__)
// Bit k set where byte k of the 16 at a and b is equal.
inline uint32_t EqualMask(const uint8_t *a, const uint8_t *b) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
}
#endif

// The first index from `i` on (at most `to`) where a and b differ. A frame
// leaves most of a snapshot as it was, so this runs over nearly all of it:
// 64 bytes a round.
size_t SkipEqual(const uint8_t *a, const uint8_t *b, size_t i, size_t to) {
#if defined(__SSE2__)
  while (i + 64 <= to) {
    const __m128i e0 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i)));
    const __m128i e1 =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i + 16)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i + 16)));
    const __m128i e2 =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i + 32)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i + 32)));
    const __m128i e3 =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i + 48)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i + 48)));
    const __m128i all = _mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
    i += 64;
  }
  while (i + 16 <= to) {
    const uint32_t equal = EqualMask(a + i, b + i);
    if (equal != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~equal));
    i += 16;
  }
#endif
  while (i + 8 <= to && Load64(a + i) == Load64(b + i)) i += 8;
  while (i < to && a[i] == b[i]) i++;
  return i;
}

// Bit k set where byte k of the 16 at a and b differs.
inline uint32_t DiffMask(const uint8_t *a, const uint8_t *b) {
#if defined(__SSE2__)
  return ~EqualMask(a, b) & 0xFFFF;
#else
  uint32_t diff = 0;
  for (int k = 0; k < 16; k++) diff |= static_cast<uint32_t>(a[k] != b[k]) << k;
  return diff;
#endif
}

// Where a literal run that starts at the differing byte `i` ends: just
// after the last differing byte before the first 16 equal bytes found in
// 16-byte steps from `i` (or before `to`). Shorter equal gaps stay in the
// literal: cutting them would cost a token where a few literal bytes do,
// and a picture that scrolls is made of such gaps.
size_t LiteralEnd(const uint8_t *a, const uint8_t *b, size_t i, size_t to) {
  size_t last = i + 1;  // one past the last differing byte seen
  for (; i + 16 <= to; i += 16) {
    const uint32_t diff = DiffMask(a + i, b + i);
    if (!diff) return last;
    last = i + 32 - static_cast<size_t>(__builtin_clz(diff));
  }
  for (; i < to; i++)
    if (a[i] != b[i]) last = i + 1;
  return last;
}

// The XOR of `a` (the new bytes) and `b` (the newest snapshot's) over n
// bytes as (zero run, literal run, literal bytes) tokens, `b` brought up to
// `a` as it goes. `zeros` carries a zero run across calls.
uint8_t *CodeRange(const uint8_t *a, uint8_t *b, size_t n, size_t *zeros, uint8_t *out) {
  size_t i = 0;
  while (i < n) {
    const size_t zero_start = i;
    i = SkipEqual(a, b, i, n);
    *zeros += i - zero_start;
    if (i == n) break;
    const size_t literal = i;
    i = LiteralEnd(a, b, i, n);
    out = PutCount(out, *zeros);
    out = PutCount(out, i - literal);
    size_t k = literal;
#if defined(__SSE2__)
    for (; k + 16 <= i; k += 16, out += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + k));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + k));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_xor_si128(x, y));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(b + k), x);
    }
#endif
    for (; k < i; k++) {
      *out++ = a[k] ^ b[k];
      b[k] = a[k];
    }
    *zeros = 0;
  }
  return out;
}

// Applies a coded delta to `data`. The arena is our own memory, but the
// decoder still never steps outside either buffer.
bool ApplyDelta(uint8_t *data, size_t size, const uint8_t *p, const uint8_t *end) {
  size_t pos = 0;
  while (p < end) {
    size_t zeros = 0, literal = 0;
    if (!(p = GetCount(p, end, &zeros)) || !(p = GetCount(p, end, &literal))) return false;
    if (zeros > size - pos) return false;
    pos += zeros;
    if (literal > size - pos || literal > static_cast<size_t>(end - p)) return false;
    for (size_t k = 0; k < literal; k++) data[pos + k] ^= p[k];
    pos += literal;
    p += literal;
  }
  return true;
}

void ResetDeltas() {
  rewind_ring.head = rewind_ring.tail = rewind_ring.wrap = 0;
  rewind_ring.used = 0;
  rewind_ring.deltas = 0;
}

void DropOldest() {
  GB_Rewind &r = rewind_ring;
  const uint32_t length = Load32(r.arena + r.tail);
  r.tail += length;
  r.used -= length;
  r.deltas--;
  r.drops_oldest++;
  if (r.deltas == 0) {
    ResetDeltas();
  } else if (r.wrap != 0 && r.tail == r.wrap) {
    r.tail = 0;
    r.wrap = 0;
  }
}

// Where a delta of `length` bytes goes, dropping the oldest ones until it
// fits; SIZE_MAX when it is larger than the arena.
size_t MakeRoom(size_t length) {
  GB_Rewind &r = rewind_ring;
  for (;;) {
    if (r.deltas == 0) ResetDeltas();
    if (r.wrap == 0) {
      if (r.arena_size - r.head >= length) return r.head;
      if (r.tail >= length) {
        r.wrap = r.head;
        r.head = 0;
        return 0;
      }
    } else if (r.tail - r.head >= length) {
      return r.head;
    }
    if (r.deltas == 0) return SIZE_MAX;
    DropOldest();
  }
}

}  // namespace

bool GB_RewindInit(size_t bytes) {
  GB_RewindFree();
  if (bytes < 4096) bytes = 4096;
#if defined(__linux__)
  // The arena's pages are all made at once (~35 ms for 64 MiB here): left
  // to fault in one by one as the deltas first reach them, they cost about
  // three times that, spread over the first half minute of play.
  void *arena = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  rewind_ring.arena = arena == MAP_FAILED ? nullptr : static_cast<uint8_t *>(arena);
#else
  rewind_ring.arena = static_cast<uint8_t *>(std::malloc(bytes));
#endif
  if (!rewind_ring.arena) return false;
  rewind_ring.arena_size = bytes;
  return true;
}

void GB_RewindFree() {
#if defined(__linux__)
  if (rewind_ring.arena) munmap(rewind_ring.arena, rewind_ring.arena_size);
#else
  std::free(rewind_ring.arena);
#endif
  std::free(rewind_ring.newest);
  std::free(rewind_ring.coded);
  rewind_ring = GB_Rewind{};
}

void GB_RewindClear() {
  ResetDeltas();
  rewind_ring.has_newest = 0;
}

namespace {

// The newest snapshot and the coding buffer for snapshots of `size` bytes;
// a new size drops every snapshot held.
bool SizeBuffers(uint32_t size) {
  GB_Rewind &r = rewind_ring;
  if (size == r.snapshot_size && r.newest) return true;
  GB_RewindClear();
  std::free(r.newest);
  std::free(r.coded);
  // Worst case of a delta: every byte a literal, with a token (two counts
  // of at most three bytes) per 17 bytes, where 16 equal bytes cut the
  // literals. A piece handed in on its own may cut a run, which costs two
  // counts more; a push whose pieces would pass this size keeps no delta
  // (see PushCode).
  r.coded_size = kHeader + kFooter + size_t{size} * 2 + 16384;
  r.newest = static_cast<uint8_t *>(std::malloc(size ? size : 1));
  r.coded = static_cast<uint8_t *>(std::malloc(r.coded_size));
  if (!r.newest || !r.coded) {
    std::free(r.newest);
    std::free(r.coded);
    r.newest = r.coded = nullptr;
    r.snapshot_size = 0;
    return false;
  }
  r.snapshot_size = size;
  return true;
}

// Codes `n` new bytes at `at` against the newest snapshot and brings it up
// to them.
void PushCode(const uint8_t *data, size_t at, size_t n) {
  GB_Rewind &r = rewind_ring;
  // A piece costs at most its bytes, six bytes of counts per 17, and the
  // two counts of a cut run.
  const size_t room = r.coded_size - kFooter - static_cast<size_t>(r.push_out - r.push_base);
  if (!r.push_overflow && room < n * 2 + 16) r.push_overflow = 1;
  if (r.push_overflow) {
    std::memcpy(r.newest + at, data, n);
    return;
  }
  r.push_out = CodeRange(data, r.newest + at, n, &r.push_zeros, r.push_out);
}

}  // namespace

bool GB_RewindPushBegin(uint32_t size, const GB_RewindSpan *clean, int clean_count) {
  GB_Rewind &r = rewind_ring;
  r.push_open = 0;
  if (!SizeBuffers(size)) return false;
  r.push_open = 1;
  r.push_pos = 0;
  r.push_fresh = !(r.has_newest && r.arena);
  r.push_overflow = 0;
  r.push_zeros = 0;
  // In an arena many times the worst delta's size, the delta is coded
  // straight into it, where room for the worst case has been made (so the
  // ring holds that much less: 0.5% of its 64 MiB), which saves copying it
  // every frame. Else it is coded aside and copied in once its size is
  // known.
  r.push_at = SIZE_MAX;
  r.push_base = r.coded;
  if (!r.push_fresh && r.arena_size / 8 >= r.coded_size) {
    r.push_at = MakeRoom(r.coded_size);
    if (r.push_at != SIZE_MAX) r.push_base = r.arena + r.push_at;
  }
  r.push_out = r.push_base + kHeader;
  r.clean_count = 0;
  r.clean_next = 0;
  uint32_t pos = 0;
  for (int i = 0; i < clean_count && r.clean_count < kRewindMaxClean; i++) {
    const uint32_t start = clean[i].offset < size ? clean[i].offset : size;
    const uint32_t length = clean[i].length < size - start ? clean[i].length : size - start;
    if (start < pos || length == 0) continue;  // out of order or overlapping: ignore it
    r.clean[r.clean_count++] = GB_RewindSpan{start, length};
    pos = start + length;
  }
  return true;
}

void GB_RewindPushBytes(const void *bytes, size_t n) {
  GB_Rewind &r = rewind_ring;
  if (!r.push_open) return;
  const uint8_t *data = static_cast<const uint8_t *>(bytes);
  if (n > r.snapshot_size - r.push_pos) {
    // More than the snapshot holds: the push is refused at its end.
    r.push_open = 0;
    return;
  }
  if (r.push_fresh) {
    std::memcpy(r.newest + r.push_pos, data, n);
    r.push_pos += static_cast<uint32_t>(n);
    return;
  }
  size_t done = 0;
  while (done < n) {
    const uint32_t at = r.push_pos + static_cast<uint32_t>(done);
    while (r.clean_next < r.clean_count &&
           r.clean[r.clean_next].offset + r.clean[r.clean_next].length <= at)
      r.clean_next++;
    size_t take = n - done;
    if (r.clean_next < r.clean_count && r.clean[r.clean_next].offset <= at) {
      // Declared unchanged: zeros, neither read nor copied.
      const GB_RewindSpan &span = r.clean[r.clean_next];
      if (take > span.offset + span.length - at) take = span.offset + span.length - at;
      r.push_zeros += take;
    } else {
      if (r.clean_next < r.clean_count && take > r.clean[r.clean_next].offset - at)
        take = r.clean[r.clean_next].offset - at;
      PushCode(data + done, at, take);
    }
    done += take;
  }
  r.push_pos += static_cast<uint32_t>(n);
}

bool GB_RewindPushEnd(uint64_t tag) {
  GB_Rewind &r = rewind_ring;
  const bool whole = r.push_open && r.push_pos == r.snapshot_size;
  r.push_open = 0;
  if (!whole) {
    // The newest snapshot is part old, part new: nothing held can be
    // trusted any more.
    GB_RewindClear();
    return false;
  }
  r.pushes++;
  if (!r.push_fresh && r.push_overflow) {
    ResetDeltas();
  } else if (!r.push_fresh) {
    // The delta that turns the new snapshot back into the one before.
    uint8_t *base = r.push_base, *out = r.push_out;
    const size_t length = static_cast<size_t>(out - base) + kFooter;
    Store32(base, static_cast<uint32_t>(length));
    std::memcpy(base + 4, &r.newest_tag, 8);
    Store32(out, static_cast<uint32_t>(length));
    // Coded in place, or aside and copied in now that its size is known.
    const size_t at = r.push_at != SIZE_MAX ? r.push_at : MakeRoom(length);
    if (at == SIZE_MAX) {
      // Larger than the whole arena: only the new snapshot is kept.
      ResetDeltas();
    } else {
      if (r.push_at == SIZE_MAX) std::memcpy(r.arena + at, base, length);
      r.head = at + length;
      r.used += length;
      r.deltas++;
    }
  }
  r.newest_tag = tag;
  r.has_newest = 1;
  return true;
}

bool GB_RewindPush(const uint8_t *data, uint32_t size, uint64_t tag) {
  if (!GB_RewindPushBegin(size, nullptr, 0)) return false;
  GB_RewindPushBytes(data, size);
  return GB_RewindPushEnd(tag);
}

const uint8_t *GB_RewindNewest(uint64_t *tag, uint32_t *size) {
  if (!rewind_ring.has_newest) return nullptr;
  if (tag) *tag = rewind_ring.newest_tag;
  if (size) *size = rewind_ring.snapshot_size;
  return rewind_ring.newest;
}

bool GB_RewindDropNewest() {
  GB_Rewind &r = rewind_ring;
  if (!r.has_newest) return false;
  if (r.deltas == 0) {
    r.has_newest = 0;
    return false;
  }
  if (r.head == 0) {
    r.head = r.wrap;
    r.wrap = 0;
  }
  const uint32_t length = Load32(r.arena + r.head - kFooter);
  const size_t start = r.head - length;
  const uint8_t *entry = r.arena + start;
  if (!ApplyDelta(r.newest, r.snapshot_size, entry + kHeader, entry + length - kFooter)) {
    // Cannot happen with deltas of our own making; never hand out a
    // half-restored snapshot.
    GB_RewindClear();
    return false;
  }
  std::memcpy(&r.newest_tag, entry + 4, 8);
  r.head = start;
  r.used -= length;
  r.deltas--;
  if (r.deltas == 0) ResetDeltas();
  return true;
}
