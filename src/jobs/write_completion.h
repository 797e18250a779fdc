// The end of a data write, an image build and an image burn: the result
// lines, the counters, then verify, eject and shut-down as the progress
// display's check boxes say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jobs/drive_session.h"
#include "jobs/job.h"

namespace qmk::engine {
class TDiscForgePro;
}
namespace qmk::platform {
class TQueueDispatcher;
}

namespace qmk::jobs {

enum class TWrittenKind { kData, kImageBuild, kImageBurn };

struct TWriteCompletion {
  TJobContext& context;
  engine::TDiscForgePro& forge;
  platform::TQueueDispatcher& dispatcher;
  TDriveSession* drive;
  TWrittenKind kind;
  uint8_t mediumType;
  std::optional<bool> verify;  // fixed answers of a script
  std::optional<bool> eject;
  uint32_t files = 0;
  uint32_t folders = 0;

  TJobResult Finish(bool failed, const std::string& error);

 private:
  TJobResult Verify(const TProgressChoices& choices);
};

}  // namespace qmk::jobs
