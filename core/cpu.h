// The CPU interpreter: one call is one CPU step (DMA turn, LCD step,
// interrupt dispatch, then one instruction or a halted/stopped step).
#pragma once

#include <cstdint>

void GB_RunInstruction();
// One step in two parts, with the instruction's fetch between them: the
// first makes the DMA turn, the LCD step and a sleeping step or the
// interrupt dispatch, and returns true when an instruction follows, which
// the second then fetches and executes. Together they are exactly
// GB_RunInstruction; the debugger looks at PC in between.
bool GB_StepBegin();
void GB_StepFinish();
// Makes `count` CPU steps on the frame runner's fast paths: the machine
// ends as `count` GB_RunInstruction calls would leave it (stepping back in
// the debugger runs the gap from a snapshot with it).
void GB_RunSteps(uint32_t count);
