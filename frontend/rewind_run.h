// Rewind and stepping back, on the rewind ring (core/rewind.h) and the
// machine state registry (core/state.h).
//
// At every frame start the machine's image is pushed into the ring, tagged
// with the run's step count; cartridge RAM blocks not written since the
// last push are declared unchanged, so they cost neither time nor room.
// The held keys are logged at every frame start and debugger step where
// they changed, so that a stretch of steps can be made again exactly.
//
// Going back one frame (Backspace held in the video window): drop the
// newest snapshot, restore the one before, run one frame to draw its
// picture. Going back one step (the debugger's Step Back): restore the
// newest snapshot at or before the previous step and make the steps up to
// it with GB_RunSteps, the logged keys applied where they changed. Frames
// and steps made again are quiet: no printer pages, messages or sound.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts the ring for a new run (`on`: allocating the 64 MiB arena when it
// is not there yet; off: freeing it). False when the memory is not there.
bool GB_RewindRunStart(bool on);
// Drops the snapshots at the end of a run, and frees the arena.
void GB_RewindRunEnd();
bool GB_RewindActive();
// Before each call of the frame runner: the snapshot and the keys.
void GB_RewindFrameStart();
// Before each debugger single step: the keys (and the recorder's event).
void GB_RewindBeforeDebugStep();

// One frame back, with its picture drawn. False (nothing changed) at the
// oldest snapshot.
bool GB_RewindFrameBack();
// One CPU step back. False with the reason when there is no earlier step
// in the ring.
bool GB_RewindStepBack(char *why, size_t why_size);

// The figures of the ring for the headless runner's --rewind: snapshots
// held, arena bytes used, the size of one snapshot.
void GB_RewindReport();
