// The CPU interpreter: one call is one CPU step (DMA turn, LCD step,
// interrupt dispatch, then one instruction or a halted/stopped step).
#pragma once

void GB_RunInstruction();
