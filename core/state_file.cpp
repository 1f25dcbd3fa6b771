// State files: an image of core/state.h written whole through the host's
// safe writer, and read back with every size checked before the machine
// is touched. Slots 1-9 are "<rom base name>.ss1" ... ".ss9".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/state.h"
#include "memory/cartridge.h"

namespace {

// No machine's image comes near this; a larger file is no state and is
// not read into memory.
constexpr size_t kMaxStateFile = 16u << 20;

void Say(char *text, size_t size, const std::string &message) {
  if (text && size) std::snprintf(text, size, "%s", message.c_str());
}

bool ValidSlot(int slot) { return slot >= 1 && slot <= static_cast<int>(STATE_SLOT_COUNT); }

}  // namespace

bool GB_StateSaveFile(const char *path, char *why, size_t why_size) {
  const size_t size = GB_StateSize();
  if (!size) {
    Say(why, why_size, "no game is running");
    return false;
  }
  std::vector<uint8_t> image(size);
  if (GB_StateCapture(image.data(), image.size()) != size) {
    Say(why, why_size, "the machine could not be captured");
    return false;
  }
  const int error = GB_HostWriteFile(path, image.data(), image.size());
  if (error) {
    Say(why, why_size, std::string("couldn't write ") + path + ": " + std::strerror(error));
    return false;
  }
  return true;
}

bool GB_StateLoadFile(const char *path, char *why, size_t why_size) {
  std::vector<uint8_t> image;
  const int error = GB_HostReadFile(path, kMaxStateFile, &image);
  if (error == EFBIG) {
    Say(why, why_size, std::string(path) + " is too large to be a state");
    return false;
  }
  if (error) {
    Say(why, why_size, std::string("couldn't read ") + path + ": " + std::strerror(error));
    return false;
  }
  char problem[256] = "";
  if (!GB_StateRestore(image.data(), image.size(), problem, sizeof problem)) {
    Say(why, why_size, problem);
    return false;
  }
  return true;
}

bool GB_StateSlotPath(int slot, char *path, size_t path_size) {
  if (!ValidSlot(slot) || !cart.loaded || !cart.rom_base_name) return false;
  const int length = std::snprintf(path, path_size, "%s.ss%d", cart.rom_base_name, slot);
  return length > 0 && static_cast<size_t>(length) < path_size;
}

bool GB_StateSaveSlot(int slot, char *message, size_t message_size) {
  const std::string name = "State " + std::to_string(slot);
  char path[4096];
  if (!GB_StateSlotPath(slot, path, sizeof path)) {
    Say(message, message_size, name + " not saved: no game is running");
    return false;
  }
  std::vector<uint8_t> image(GB_StateSize());
  if (image.empty() || GB_StateCapture(image.data(), image.size()) != image.size()) {
    Say(message, message_size, name + " not saved: the machine could not be captured");
    return false;
  }
  // Beside the ROM, or in the fallback folder of saves when that folder
  // cannot take it.
  const std::string extension = ".ss" + std::to_string(slot);
  std::string written;
  const int error =
      GB_HostWriteSave(cart.rom_base_name, extension.c_str(), image.data(), image.size(), &written);
  if (error) {
    Say(message, message_size,
        name + " not saved: couldn't write " + path + ": " + std::strerror(error));
    return false;
  }
  if (written != path)
    Say(message, message_size, name + " saved to " + written + " (" + path + " cannot be written)");
  else
    Say(message, message_size, name + " saved");
  return true;
}

// The slot's file to read: beside the ROM or in the fallback folder, the
// newer; one beside the ROM that is no regular file is named all the same,
// so that loading it says why it cannot be read.
static std::string SlotFileToRead(int slot) {
  char path[4096];
  if (!GB_StateSlotPath(slot, path, sizeof path)) return "";
  const std::string extension = ".ss" + std::to_string(slot);
  std::string found = GB_HostSaveToRead(cart.rom_base_name, extension.c_str());
  if (found.empty() && GB_HostFileExists(path)) found = path;
  return found;
}

bool GB_StateLoadSlot(int slot, char *message, size_t message_size) {
  const std::string name = "State " + std::to_string(slot);
  char path[4096], why[512] = "";
  if (!GB_StateSlotPath(slot, path, sizeof path)) {
    Say(message, message_size, name + " not loaded: no game is running");
    return false;
  }
  const std::string file = SlotFileToRead(slot);
  if (file.empty()) {
    Say(message, message_size, name + " not loaded: the slot is empty");
    return false;
  }
  if (!GB_StateLoadFile(file.c_str(), why, sizeof why)) {
    Say(message, message_size, name + " not loaded: " + why);
    return false;
  }
  Say(message, message_size, name + " loaded");
  return true;
}

bool GB_StateSlotTime(int slot, int64_t *when) {
  const std::string file = SlotFileToRead(slot);
  return !file.empty() && GB_HostFileTime(file.c_str(), when);
}
