// The CPU interpreter: one call is one CPU step (DMA turn, LCD step,
// interrupt dispatch, then one instruction or a halted/stopped step).
#pragma once

void GB_RunInstruction();
// One step in two parts, with the instruction's fetch between them: the
// first makes the DMA turn, the LCD step and a sleeping step or the
// interrupt dispatch, and returns true when an instruction follows, which
// the second then fetches and executes. Together they are exactly
// GB_RunInstruction; the debugger looks at PC in between.
bool GB_StepBegin();
void GB_StepFinish();
