// File > "Record Input…" and "Replay Input…" (desktop): a file chooser,
// then the current ROM starts again from power-on, recording into or
// replaying the chosen file.
#pragma once

void GB_RecordInputAction();
void GB_ReplayInputAction();
