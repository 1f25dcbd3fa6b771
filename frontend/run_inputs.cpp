/*
 * Keeps a requested recording or replay until a run starts, then ties the recorder, the replay and
 * the rewind ring to that run. GB_InputsPrepareRun uses up the requests and starts what they ask
 * for, the frame calls pass on to the replay and rewind code, and GB_InputsRunEnd stops the
 * recorder and replay and empties the ring. They are meant to be called in that order, once per
 * run for the first and last.
 */
#include "frontend/run_inputs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/run.h"
#include "frontend/file_reader.h"
#include "frontend/messages.h"
#include "frontend/replay.h"
#include "frontend/rewind_run.h"
#include "frontend/settings.h"

namespace {

struct RunInputs {
  std::string record_path, replay_path;  // requested for the next start
  std::string recording;                 // being written now
  std::string rom_path;
};
RunInputs run_inputs;

}  // namespace

// A new recording request cancels a pending replay, and the other way round, so at most one of the
// two paths is set. Null clears only its own request.
void GB_InputsRequestRecord(const char *path) {
  run_inputs.record_path = path ? path : "";
  if (path) run_inputs.replay_path.clear();
}

void GB_InputsRequestReplay(const char *path) {
  run_inputs.replay_path = path ? path : "";
  if (path) run_inputs.record_path.clear();
}

const char *GB_InputsRomPath() { return run_inputs.rom_path.c_str(); }

int GB_InputsPrepareRun(uint8_t *image, uint32_t size, const char *path) {
  run_inputs.rom_path = path;
  // Computed before the image goes to the prepare calls; the recording's header needs it after
  // them.
  const uint32_t rom_crc = GB_ReplayCrc32(image, size);
  // Copied and cleared before anything can fail, so a request counts for one start only and a
  // failed replay isn't tried again at the next.
  const std::string replay_path = run_inputs.replay_path, record_path = run_inputs.record_path;
  run_inputs.replay_path.clear();
  run_inputs.record_path.clear();
  char error[256] = "";
  if (!replay_path.empty()) {
    uint32_t file_size = 0;
    uint8_t *data = GB_ReadWholeFile(replay_path.c_str(), &file_size);
    static GB_ReplayFile recording;
    bool ok = data && GB_ReplayParse(data, file_size, &recording, error, sizeof error);
    std::free(data);
    if (!data) std::snprintf(error, sizeof error, "the file cannot be read");
    if (ok) ok = GB_ReplayCheckRom(recording, image, size, error, sizeof error);
    if (!ok) {
      std::free(image);
      GB_ErrorMsg("Cannot replay %s: %s", replay_path.c_str(), error);
      return 0;
    }
    // The recording's model, boot ROM and device for this run only.
    if (!GB_PrepareReplayRun(image, size, path, recording, error, sizeof error)) {
      GB_ErrorMsg("Cannot replay %s: %s", replay_path.c_str(), error);
      return 0;
    }
    GB_ReplayStart(recording);
    GB_ConsolePrint("Replaying %s (%u frames)\n", replay_path.c_str(), GB_ReplayFrames());
  } else if (!GB_PrepareRun(image, size, path, GB_SettingsRunConfig())) {
    std::free(image);
    GB_ErrorMsg("Error while loading cartridge.\nRead the output of the console for details.");
    return 0;
  }
  // From here on the run is ready: a recording that can't start, or a rewind arena that can't be
  // had, is reported but still ends in 1.
  if (!record_path.empty()) {
    if (GB_RecordStart(record_path.c_str(), GB_ReplayHeaderOfRun(size, rom_crc), error,
                       sizeof error)) {
      run_inputs.recording = record_path;
      GB_ConsolePrint("Recording input into %s\n", record_path.c_str());
    } else {
      GB_ErrorMsg("Cannot record into %s: %s", record_path.c_str(), error);
    }
  }
  if (!GB_RewindRunStart(true)) GB_ConsolePrint("Rewind is off: no memory for its 64 MiB\n");
  return 1;
}

void GB_InputsRunEnd() {
  char error[256] = "";
  if (GB_Recording() && !GB_RecordStop(error, sizeof error))
    GB_ErrorMsg("Cannot record into %s: %s", run_inputs.recording.c_str(), error);
  run_inputs.recording.clear();
  GB_ReplayStop();
  // The arena stays for the next run.
  GB_RewindRunStart(true);
}

// True even when GB_RewindFrameBack refuses (fewer than two snapshots, or input being recorded or
// replayed): the result follows the held key, not the step back.
bool GB_InputsRewindFrame() {
  if (!run.rewind_held) return false;
  // At the oldest snapshot the picture stays as it is.
  GB_RewindFrameBack();
  return true;
}

// The replay goes first, so that any keys it sets are in run.joypad_state when the rewind code
// logs them and takes its snapshot.
void GB_InputsFrameStart() {
  GB_ReplayFrameStart();  // out of sync: the message is shown, the game goes on
  GB_RewindFrameStart();
}

void GB_InputsFrameEnd() { GB_ReplayFrameEnd(); }

bool GB_InputsStepBack() {
  char why[256] = "";
  if (GB_RewindStepBack(why, sizeof why)) return true;
  GB_ConsolePrint("Step Back: %s\n", why);
  return false;
}
