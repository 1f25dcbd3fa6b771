// The GB Printer. A game talks to it in packets, one byte per serial
// transfer:
//
//   88 33 | command | compression | length lo hi | data ... | checksum lo hi | 00 00
//
// Command 01 initialises, 04 carries picture data (up to ten packets are
// kept), 02 prints what has been kept. During the last two bytes the printer
// answers: 81 ("I am here") and its status, always 0 (ready, no error),
// since this printer prints at once and never runs out of paper. The
// checksum is not verified.
#include "serial/printer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/host.h"
#include "core/messages.h"

GB_Printer printer;

namespace {

void FreePacketData() {
  std::free(printer.printer_data);
  printer.printer_data = nullptr;
}

void CarryOutCommand() {
  switch (printer.printer_command) {
    case 0x01:
      GB_PrinterReset();
      break;
    case 0x02:
      // The slots stay filled: printing again gives the same picture.
      GB_PrinterPrint();
      break;
    case 0x04:
      if (printer.printer_slots >= PRINTER_SLOT_COUNT) {
        // The stored slots stay; this packet's data is freed below.
        GB_ErrorMsg("GB Printer packet limit reached.");
      } else {
        GB_PrinterSlot &slot = printer.slots[printer.printer_slots++];
        slot.data = printer.printer_data;
        // A buffer that could not be had stored nothing.
        slot.length = printer.printer_data ? printer.printer_length : 0;
        slot.compressed = printer.printer_compressed;
        printer.printer_data = nullptr;  // the slot owns it now
      }
      break;
    default:
      break;  // other commands (such as 0F, status) need no action
  }
  FreePacketData();
}

// Writes one decoded byte; what lies past the picture is dropped.
inline void PutByte(uint8_t *picture, uint32_t *out, uint8_t value) {
  if (*out < PRINTER_PICTURE_BYTES) picture[*out] = value;
  (*out)++;
}

// Run-length coding: a control byte with bit 7 set repeats the next byte
// (c & 7F) + 2 times; otherwise the next c + 1 bytes are literal. A control
// byte that claims more than the slot holds ends the slot's decoding there,
// so nothing past the slot is ever read.
void DecodeSlot(const GB_PrinterSlot &slot, uint8_t *picture, uint32_t *out) {
  uint32_t i = 0;
  while (i < slot.length) {
    uint32_t c = slot.data[i];
    uint32_t used = (c & 0x80) ? 2 : c + 2;
    uint32_t left = slot.length - i;
    if (used > left) {
      GB_DebugMsg("GB_PrinterPrint: size < 0 (%d)",
                  static_cast<int>(left) - static_cast<int>(used));
      return;
    }
    if (c & 0x80) {
      for (uint32_t k = 0; k < (c & 0x7F) + 2; k++) PutByte(picture, out, slot.data[i + 1]);
    } else {
      for (uint32_t k = 0; k <= c; k++) PutByte(picture, out, slot.data[i + 1 + k]);
    }
    i += used;
  }
}

}  // namespace

void GB_PrinterSend(uint32_t byte) {
  uint8_t b = static_cast<uint8_t>(byte);
  switch (printer.printer_state) {
    case 0:
      printer.printer_reply = 0;
      if (b == 0x88) printer.printer_state = 1;
      break;
    case 1:
      // 88 88 33 is no packet start: the second 88 sends the machine back.
      printer.printer_state = b == 0x33 ? 2 : 0;
      break;
    case 2:
      printer.printer_command = b;
      printer.printer_state = 3;
      break;
    case 3:
      printer.printer_compressed = b;
      printer.printer_state = 4;
      break;
    case 4:
      printer.printer_length = b;
      printer.printer_state = 5;
      break;
    case 5:
      printer.printer_length += 256u * b;
      printer.printer_pos = 0;
      if (printer.printer_length == 0) {
        printer.printer_state = 7;
      } else {
        // No buffer is held here: every packet's end and every reset let
        // go of it.
        printer.printer_data = static_cast<uint8_t *>(std::malloc(printer.printer_length));
        printer.printer_state = 6;
      }
      break;
    case 6:
      if (printer.printer_data) printer.printer_data[printer.printer_pos] = b;
      if (++printer.printer_pos == printer.printer_length) {
        printer.printer_pos = 0;
        printer.printer_state = 7;
      }
      break;
    case 7:
    default:
      printer.printer_trailer[printer.printer_pos++ & 3] = b;
      printer.printer_reply = printer.printer_pos == 3 ? 0x81 : 0x00;
      if (printer.printer_pos >= 4) {
        printer.printer_state = 0;
        CarryOutCommand();
      }
      break;
  }
}

uint32_t GB_PrinterReceive() { return printer.printer_reply; }

void GB_PrinterReset() {
  FreePacketData();
  for (uint32_t i = 0; i < printer.printer_slots; i++) {
    std::free(printer.slots[i].data);
    printer.slots[i] = GB_PrinterSlot{nullptr, 0, 0};
  }
  printer.printer_slots = 0;
  printer.printer_state = 0;
  printer.printer_reply = 0;
  printer.printer_pos = 0;
}

uint32_t GB_PrinterBuildPicture(uint8_t *picture) {
  std::memset(picture, 0, PRINTER_PICTURE_BYTES);  // colour 0: white
  uint32_t out = 0;
  for (uint32_t s = 0; s < printer.printer_slots; s++) {
    const GB_PrinterSlot &slot = printer.slots[s];
    if (slot.compressed) {
      DecodeSlot(slot, picture, &out);
    } else {
      for (uint32_t i = 0; i < slot.length; i++) PutByte(picture, &out, slot.data[i]);
    }
  }
  return out;
}

namespace {

// Converts a tile-layout picture into packed RGB greys, 160 x 144 x 3.
void PictureToRgb(const uint8_t *picture, uint8_t *rgb) {
  static const uint8_t kGrey[4] = {255, 168, 80, 0};
  for (uint32_t y = 0; y < PRINTER_HEIGHT; y++)
    for (uint32_t x = 0; x < PRINTER_WIDTH; x++) {
      // Tiles of 8 x 8, 20 a row; two bytes a pixel row, low bits first,
      // bit 7 leftmost: the video RAM tile format.
      const uint8_t *row = picture + ((y / 8) * 20 + x / 8) * 16 + (y & 7) * 2;
      uint32_t bit = 7 - (x & 7);
      uint32_t colour = ((row[0] >> bit) & 1) | (((row[1] >> bit) & 1) << 1);
      uint8_t *p = rgb + (y * PRINTER_WIDTH + x) * 3;
      p[0] = p[1] = p[2] = kGrey[colour];
    }
}

}  // namespace

void GB_PrinterPrint() {
  uint8_t picture[PRINTER_PICTURE_BYTES];
  GB_PrinterBuildPicture(picture);
  std::vector<uint8_t> rgb(PRINTER_WIDTH * PRINTER_HEIGHT * 3);
  PictureToRgb(picture, rgb.data());
  char error[1024];
  if (!GB_HostStorePrintedPage(rgb.data(), PRINTER_WIDTH, PRINTER_HEIGHT, &printer.printer_number,
                               error, sizeof error))
    GB_ErrorMsg("%s", error);
  // A failed save still uses up its number.
  printer.printer_number++;
}
