#include "frontend/wav_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sound/sound.h"

namespace {

constexpr uint32_t kRate = SOUND_RATE;  // the device's rate: the blocks come from it
constexpr uint32_t kChannels = 2;
constexpr uint32_t kBytesPerFrame = kChannels * 2;
constexpr uint32_t kHeaderBytes = 44;
// RIFF sizes are 32-bit: the data may grow to this many bytes.
constexpr uint32_t kMaxData = 0xFFFFFFFFu - (kHeaderBytes - 8);
// The sizes in the header are brought up to date after every second of
// sound, so that a recording cut off by a crash or a kill still opens
// with all but its last second.
constexpr uint32_t kHeaderUpdateBytes = kRate * kBytesPerFrame;

struct WavWriter {
  std::FILE *file;
  uint32_t data_bytes;
  uint32_t header_bytes;  // the data size the header on disk gives
  bool seekable;          // false for a pipe: the header cannot be rewritten
  char failure[256];  // the first failure, empty while all went well
};
WavWriter wav;

void Fail(const char *what) {
  if (wav.failure[0]) return;
  std::snprintf(wav.failure, sizeof wav.failure, "%s", what);
}

void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Header(uint8_t *h, uint32_t data_bytes) {
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, kHeaderBytes - 8 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);  // format chunk size
  Put16(h + 20, 1);   // PCM
  Put16(h + 22, kChannels);
  Put32(h + 24, kRate);
  Put32(h + 28, kRate * kBytesPerFrame);
  Put16(h + 32, kBytesPerFrame);
  Put16(h + 34, 16);  // bits per sample
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data_bytes);
}

// Writes the header with the current sizes and goes back to the end.
bool UpdateHeader() {
  uint8_t header[kHeaderBytes];
  Header(header, wav.data_bytes);
  if (std::fflush(wav.file) != 0 || std::fseek(wav.file, 0, SEEK_SET) != 0 ||
      std::fwrite(header, 1, sizeof header, wav.file) != sizeof header ||
      std::fflush(wav.file) != 0 || std::fseek(wav.file, 0, SEEK_END) != 0)
    return false;
  wav.header_bytes = wav.data_bytes;
  return true;
}

}  // namespace

bool GB_WavOpen(const char *path, char *error, int error_size) {
  wav = WavWriter{};
  wav.file = std::fopen(path, "wb");
  if (!wav.file) {
    std::snprintf(error, static_cast<size_t>(error_size), "%s", std::strerror(errno));
    return false;
  }
  wav.seekable = std::ftell(wav.file) >= 0;
  uint8_t header[kHeaderBytes];
  Header(header, 0);
  if (std::fwrite(header, 1, sizeof header, wav.file) != sizeof header)
    Fail(std::strerror(errno));
  return true;
}

void GB_WavWrite(const uint8_t *data, int bytes) {
  if (!wav.file || wav.failure[0] || bytes <= 0) return;
  const uint32_t n = static_cast<uint32_t>(bytes);
  if (n > kMaxData - wav.data_bytes) {
    Fail("the recording is too long for a WAV file");
    return;
  }
  if (std::fwrite(data, 1, n, wav.file) != n) {
    Fail(std::strerror(errno));
    return;
  }
  wav.data_bytes += n;
  if (wav.seekable && wav.data_bytes - wav.header_bytes >= kHeaderUpdateBytes && !UpdateHeader())
    Fail(std::strerror(errno));
}

bool GB_WavClose(char *error, int error_size) {
  if (!wav.file) return false;
  if (!wav.failure[0] && !UpdateHeader()) Fail(std::strerror(errno));
  if (std::fclose(wav.file) != 0) Fail(std::strerror(errno));
  wav.file = nullptr;
  if (!wav.failure[0]) return true;
  std::snprintf(error, static_cast<size_t>(error_size), "%s", wav.failure);
  return false;
}
