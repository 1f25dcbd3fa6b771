// The link port, as clock master only: a transfer started through SC with
// the internal clock ends after eight bit times with the device's byte in
// SB and the serial interrupt requested.
#include "serial/serial.h"

#include "core/interrupts.h"
#include "core/timer.h"
#include "memory/bus.h"
#include "serial/printer.h"

// Nothing plugged in: the data line floats high, so every byte reads FF.
static void NoneSend(uint32_t) {}
static uint32_t NoneReceive() { return 0xFF; }

GB_Serial serial = {0, 0, 0, SERIAL_NONE, NoneSend, NoneReceive, nullptr};

void GB_SerialControlWrite(uint32_t value) {
  // The transfer's end is a term of the clock horizon: clocks still pending
  // belong to the time before this write, and the horizon must be worked
  // out again with the new transfer.
  GB_ClockSync();
  clock_state.horizon = 0;
  mem.io_mem[REG_SC] = static_cast<uint8_t>(value);
  if ((value & 0x80) == 0) return;
  serial.serial_active = 1;
  serial.serial_clock = 0;
  // 8 bits at 8192 Hz, or at 262144 Hz with the Color fast clock. The
  // clocks handed in are already halved in double speed, so the period is
  // halved too to keep the transfer at the same number of CPU cycles.
  if (machine.cgb_mode)
    serial.serial_period = ((value & 0x02) ? 128u : 4096u) >> machine.double_speed;
  else
    serial.serial_period = 4096;
  // The device sees the whole byte at the start of the transfer.
  const uint32_t sb = mem.io_mem[REG_SB];
  if (serial.serial_monitor) serial.serial_monitor(sb);
  serial.serial_send(sb);
}

void GB_SerialClock(uint32_t clocks) {
  // An external-clock transfer waits for a partner that never clocks it.
  if (!serial.serial_active || (mem.io_mem[REG_SC] & 0x01) == 0) return;
  serial.serial_clock += clocks;
  if (serial.serial_clock <= serial.serial_period) return;
  serial.serial_active = 0;
  GB_SetInterrupt(INT_SER);
  mem.io_mem[REG_SC] &= 0x7F;
  mem.io_mem[REG_SB] = static_cast<uint8_t>(serial.serial_receive());
}

void GB_SerialPlug(SerialDevice device) {
  // Unplugging the printer loses whatever it had received.
  if (serial.serial_plugged == SERIAL_GBPRINTER) GB_PrinterReset();
  serial.serial_plugged = device;
  switch (device) {
    case SERIAL_GBPRINTER:
      serial.serial_send = GB_PrinterSend;
      serial.serial_receive = GB_PrinterReceive;
      GB_PrinterReset();
      break;
    case SERIAL_NONE:
    default:
      serial.serial_plugged = SERIAL_NONE;
      serial.serial_send = NoneSend;
      serial.serial_receive = NoneReceive;
      break;
  }
}

void GB_SerialReset(SerialDevice device) {
  GB_ClockSync();
  clock_state.horizon = 0;
  serial.serial_active = 0;
  serial.serial_clock = 0;
  serial.serial_period = 0;
  GB_SerialPlug(device);
}

void GB_SerialRelease() {
  if (serial.serial_plugged == SERIAL_GBPRINTER) GB_PrinterReset();
}
