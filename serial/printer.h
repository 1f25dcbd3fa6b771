// The GB Printer on the link port: packets of picture data, one byte per
// transfer, and on the print command a 160 x 144 PNG "printer%d.png" in the
// picture directory.
#pragma once

#include <cstdint>

enum : uint32_t {
  PRINTER_SLOT_COUNT = 10,
  PRINTER_PICTURE_BYTES = 5760,  // 20 x 18 tiles of 16 bytes
  PRINTER_WIDTH = 160,
  PRINTER_HEIGHT = 144,
};

// The data of one data packet, kept until the next initialise.
struct GB_PrinterSlot {
  uint8_t *data;  // owned; null when the packet was empty
  uint32_t length;
  uint32_t compressed;
};

struct GB_Printer {
  uint32_t printer_state;       // 0..7: position in the packet
  uint32_t printer_reply;       // what the game reads after this transfer
  uint32_t printer_command;
  uint32_t printer_compressed;  // nonzero: run-length coded data
  uint32_t printer_length;      // 0..65535
  uint8_t *printer_data;        // the packet's data while it arrives, owned
  uint32_t printer_pos;         // data bytes, then trailer bytes, so far
  uint8_t printer_trailer[4];   // checksum (ignored) and the two reply bytes
  GB_PrinterSlot slots[PRINTER_SLOT_COUNT];
  uint32_t printer_slots;       // slots used, 0..10
  uint32_t printer_number;      // next file number to try; lives for the program
};
extern GB_Printer printer;

// The device's send operation: advances the packet state machine.
void GB_PrinterSend(uint32_t byte);
// The device's receive operation: the reply byte.
uint32_t GB_PrinterReceive();
// Discards the packet being received and every stored slot.
void GB_PrinterReset();
// Builds the picture from the slots and saves it under the next free
// "printer%d.png"; a failed save is shown with the toolkit's error.
void GB_PrinterPrint();

// --- internal: picture assembly, shared with the tests ------------------
// Fills `picture` (5760 bytes, video RAM tile layout) from the slots in
// order, decoding compressed ones. Data beyond the picture is dropped.
// Returns the number of bytes the slots supplied (may exceed 5760).
uint32_t GB_PrinterBuildPicture(uint8_t *picture);
