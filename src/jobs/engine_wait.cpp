/*
 * Runs the data engine's queued events on the job's worker until `done` is set, refreshing the
 * job's progress from the engine's counters on each pass. A stop request becomes a single Abort,
 * and the kind of work decides which counters are read.
 */
#include "jobs/engine_wait.h"

#include "engine/component/disc_forge_pro.h"
#include "platform/dispatcher.h"
#include "platform/text_codec.h"

namespace qmk::jobs {

void WaitForEngine(TJobContext& context, engine::TDiscForgePro& forge, platform::TQueueDispatcher& dispatcher,
                   const std::atomic<bool>& done, TEngineWork work) {
  // Keeps Abort to one call; for an erase it also turns off `abortable` once sent.
  bool abortSent = false;
  dispatcher.RunUntil(
      [&] {
        if (!abortSent && context.stop.stop_requested()) {
          forge.Abort();
          abortSent = true;
        }
        context.progress.Update([&](TJobProgress& p) {
          switch (work) {
            case TEngineWork::kWrite: {
              // The drive closes the track or session after the last block.
              p.phase = forge.Status() == engine::kStatusClosing ? TJobPhase::kClosing : TJobPhase::kWriting;
              p.done = forge.SectorsWritten();
              p.total = forge.ImageSectors();
              p.unit = 2048;
              const uint32_t cache = forge.CacheBytes();
              // -1 when the engine reports no cache; otherwise a share, e.g. 3 of 12 MB in use
              // gives 25.
              p.cachePercent = cache ? static_cast<int>(forge.BytesInCache() * 100 / cache) : -1;
              const uint32_t size = forge.GetBufferSize();
              // Widened to 64 bits so the used count times 100 cannot overflow.
              p.driveBufferPercent = size ? static_cast<int>(uint64_t{forge.GetBufferUsed()} * 100 / size) : -1;
              p.speedKBs = forge.SampleWriteRate();
              const uint32_t file = forge.CurrentReadFile();
              if (file < forge.FileCount()) p.currentFile = platform::Utf16ToUtf8(forge.FileSourcePath(file));
              break;
            }
            case TEngineWork::kVerify:
              p.phase = TJobPhase::kVerifying;
              p.done = forge.SectorsVerified();
              p.total = forge.ImageSectors();
              p.unit = 2048;
              p.speedKBs = forge.SampleReadRate();
              break;
            case TEngineWork::kErase:
              p.phase = TJobPhase::kErasing;
              p.abortable = !abortSent;
              break;
          }
        });
        return done.load();
      },
      250);
  forge.WaitForJob();
  // Events the engine queued while finishing are still run before returning.
  dispatcher.RunPending();
}

}  // namespace qmk::jobs
