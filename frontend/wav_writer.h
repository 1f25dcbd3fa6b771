// WAV capture of the audio device's output: 16-bit PCM stereo at 22050 Hz.
// The header is written first with empty sizes, filled in after every second
// of sound and again on close.
#pragma once

#include <cstdint>

// Creates the file. Returns false (with the reason in `error`) on failure.
bool GB_WavOpen(const char *path, char *error, int error_size);
// Appends stereo frames (little-endian 16-bit, left then right). A failed
// write is remembered; later writes are skipped.
void GB_WavWrite(const uint8_t *data, int bytes);
// Fills in the sizes and closes the file. Returns false (with the reason of
// the first failure, of any write or of the close) when anything failed.
bool GB_WavClose(char *error, int error_size);
