// Taking state images apart and putting damaged ones together, for the
// state tests and the fuzz suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/state.h"

inline uint32_t StateGet32(const std::vector<uint8_t> &image, size_t at) {
  return image[at] | (image[at + 1] << 8) | (image[at + 2] << 16) |
         (static_cast<uint32_t>(image[at + 3]) << 24);
}

inline void StateSet32(std::vector<uint8_t> &image, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The image of the machine as it is now.
inline std::vector<uint8_t> StateCaptureNow() {
  std::vector<uint8_t> image(GB_StateSize());
  image.resize(GB_StateCapture(image.data(), image.size()));
  return image;
}

// Writes the checksum at the end again after a change.
inline void StateFixCrc(std::vector<uint8_t> &image) {
  if (image.size() < 4) return;
  StateSet32(image, image.size() - 4, GB_Crc32(image.data(), image.size() - 4));
}

struct StateSectionAt {
  std::string tag;
  size_t head;  // offset of the section's tag
  size_t body;  // offset of its first byte
  uint32_t size;
};

// The sections of a well-formed image, in order.
inline std::vector<StateSectionAt> StateSections(const std::vector<uint8_t> &image) {
  std::vector<StateSectionAt> sections;
  size_t at = STATE_HEADER_SIZE;
  const uint32_t count = StateGet32(image, 52);
  for (uint32_t i = 0; i < count && at + 12 <= image.size(); i++) {
    StateSectionAt s;
    s.tag.assign(reinterpret_cast<const char *>(image.data() + at), 4);
    while (!s.tag.empty() && s.tag.back() == ' ') s.tag.pop_back();
    s.head = at;
    s.body = at + 12;
    s.size = StateGet32(image, at + 8);
    sections.push_back(s);
    at = s.body + s.size;
  }
  return sections;
}

// The offset of the section `tag` (0 when absent).
inline size_t StateSectionBody(const std::vector<uint8_t> &image, const std::string &tag) {
  for (const StateSectionAt &s : StateSections(image))
    if (s.tag == tag) return s.body;
  return 0;
}
