// The CPU interpreter: one call is one CPU step (DMA turn, LCD step,
// interrupt dispatch, then one instruction or a halted/stopped step).
#pragma once

#include <cstdint>

void GB_RunInstruction();
// Makes `count` CPU steps on the frame runner's fast paths: the machine
// ends as `count` GB_RunInstruction calls would leave it (stepping back in
// the debugger runs the gap from a snapshot with it).
void GB_RunSteps(uint32_t count);
