// Interrupt requests and dispatch, the master enable, and the STOP
// instruction with the Color speed switch prepared through KEY1.
#include "core/interrupts.h"

#include "core/machine.h"
#include "core/messages.h"
#include "core/run.h"
#include "core/timer.h"
#include "memory/bus.h"
#include "memory/mbc.h"
#include "sound/sound.h"

void GB_SetInterrupt(uint32_t bits) {
  mem.io_mem[REG_IF] |= bits;
  GB_ClockRecheck();
  // An enabled request ends HALT and STOP whatever ime is; with ime = 0 the
  // CPU simply continues after the HALT. A locked CPU stays locked.
  if ((mem.io_mem[REG_IE] & bits) && cpu.cpu_state != CPU_LOCKED) cpu.cpu_state = CPU_RUNNING;
}

int GB_DispatchInterrupt() {
  if (!cpu.ime || cpu.cpu_state != CPU_RUNNING) return 0;
  const uint32_t pending = mem.io_mem[REG_IE] & mem.io_mem[REG_IF] & 0x1F;
  if (!pending) return 0;
  cpu.ime = 0;
  cpu.sp = (cpu.sp - 2) & 0xFFFF;
  GB_MemWrite16(cpu.sp, cpu.pc);
  // Lowest bit first: VBL, STAT, TIMER, SER, JOY at 0040, 0048 ... 0060.
  const uint32_t index = static_cast<uint32_t>(__builtin_ctz(pending));
  mem.io_mem[REG_IF] &= ~(1u << index);
  // A key still held requests JOY again at the next step.
  if (index == 4) GB_ClockRecheck();
  cpu.pc = 0x40 + index * 8;
  return 1;
}

void GB_IfWrite(uint32_t value) {
  // Bits 5-7 are not wired and always read 1.
  mem.io_mem[REG_IF] = static_cast<uint8_t>(value | 0xE0);
  GB_ClockRecheck();
}

void GB_Key1Write(uint32_t value) {
  // Only bit 0 (switch prepared) is writable; bit 7 is the current speed.
  if (!machine.cgb_mode) return;
  mem.io_mem[REG_KEY1] =
      static_cast<uint8_t>((mem.io_mem[REG_KEY1] & ~1u) | (value & 1));
}

uint32_t GB_Key1Read() {
  if (!machine.cgb_mode) return 0xFF;
  return mem.io_mem[REG_KEY1] | 0x7E;
}

void GB_ExecuteStop() {
  // STOP is two bytes long; its second byte should be 00.
  const uint32_t operand = GB_MemRead(cpu.pc);
  cpu.pc = (cpu.pc + 1) & 0xFFFF;
  if (operand != 0) {
    GB_DebugMsg("Corrupted stop.\nPC: %04x\nROM: %d", cpu.pc,
                static_cast<int>(mbc.rom_bank));
  }
  if (machine.cgb_mode && (mem.io_mem[REG_KEY1] & 1)) {
    // Speed switch: the CPU keeps running at the other speed; bit 7 of
    // KEY1 reports it and the prepare bit is consumed.
    // The clocks so far were counted at the old speed; the sound's sample
    // period depends on it, so its next event is worked out again.
    GB_SoundSync();
    machine.double_speed ^= 1;
    GB_SoundRecomputeNextEvent();
    clock_state.horizon = 0;
    mem.io_mem[REG_KEY1] = static_cast<uint8_t>(machine.double_speed << 7);
    return;
  }
  cpu.cpu_state = CPU_STOPPED;
}

void GB_StopExitCheck() {
  const uint32_t p1 = mem.io_mem[REG_P1];
  if ((p1 & 0x30) == 0x30) {
    // Neither button group is selected, so no key could ever wake the CPU.
    GB_DebugMsg("STOP with no possible exit, ignored.\nPC: %04x\nROM: %d",
                cpu.pc, static_cast<int>(mbc.rom_bank));
    cpu.cpu_state = CPU_RUNNING;
    return;
  }
  if (GB_SelectedKeys(p1)) cpu.cpu_state = CPU_RUNNING;
}
