// The engines behind a drive session. Only the jobs see this header; the
// windows and the command-line tool know the session's plain interface.
#pragma once

#include <memory>

#include "audio/cd/cue_burner.h"
#include "engine/component/disc_forge_pro.h"
#include "platform/dispatcher.h"

namespace qmk::jobs {

struct TDriveEngines {
  // Engine events are run by the job's worker, which drains this queue while
  // it waits for the engine.
  platform::TQueueDispatcher dispatcher;
  engine::TDiscForgePro forge{&dispatcher};
  audio::TCueBurner burner;
  bool audioReady = false;  // the audio engine found the session's drive
};

}  // namespace qmk::jobs
