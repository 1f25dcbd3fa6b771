// The link port (clock master only) and the device plugged into it.
#pragma once

#include <cstdint>

#include "core/machine.h"

struct GB_Serial {
  uint32_t serial_active;
  uint32_t serial_clock;
  uint32_t serial_period;
  SerialDevice serial_plugged;
  void (*serial_send)(uint32_t byte);
  uint32_t (*serial_receive)();
  // Observer of every byte the game sends (the headless runner's --serial
  // and --until); not part of the hardware. Null when unused.
  void (*serial_monitor)(uint32_t byte);
};
extern GB_Serial serial;

void GB_SerialClock(uint32_t clocks);
void GB_SerialPlug(SerialDevice device);
// Power-on of the port, with `device` plugged in afresh.
void GB_SerialReset(SerialDevice device);
void GB_SerialRelease();

// --- internal: SC write from the I/O register file ------------------------
void GB_SerialControlWrite(uint32_t value);
