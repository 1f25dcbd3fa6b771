// Interrupt requests and dispatch, KEY1 (speed switch preparation).
#pragma once

#include <cstdint>

enum : uint32_t {
  INT_VBL = 0x01,
  INT_STAT = 0x02,
  INT_TIMER = 0x04,
  INT_SER = 0x08,
  INT_JOY = 0x10,
};

// IF |= bits; an enabled bit (IE & bits) wakes the CPU from HALT and STOP.
void GB_SetInterrupt(uint32_t bits);
// Serves the highest-priority pending, enabled interrupt. 1 when served.
int GB_DispatchInterrupt();

// --- internal: register behaviour, called by the I/O register file ------
void GB_IfWrite(uint32_t value);
void GB_Key1Write(uint32_t value);
uint32_t GB_Key1Read();
// STOP instruction (the operand byte has not been read yet) and the exit
// check run by a Stopped step.
void GB_ExecuteStop();
void GB_StopExitCheck();
