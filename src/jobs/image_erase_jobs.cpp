// Burning an ISO image file, and erasing a rewritable disc.
#include <sys/stat.h>

#include <atomic>

#include "device/medium_names.h"
#include "jobs/apply_settings.h"
#include "jobs/data_jobs.h"
#include "jobs/drive_engines.h"
#include "jobs/engine_wait.h"
#include "jobs/job_common.h"
#include "jobs/texts.h"
#include "jobs/write_completion.h"
#include "platform/text_codec.h"

namespace qmk::jobs {
namespace {

using config::TConfirmation;

// Burns an image file that already exists. It claims the drive, checks the file and asks for
// confirmation, then applies the burner settings and refuses a disc that cannot take the image.
// Last it starts the write, waits for the engine and lets TWriteCompletion end the job.
class TBurnImageJob : public TJob {
 public:
  TBurnImageJob(TDriveSession& drive, TBurnImageParams params) : drive_(drive), p_(std::move(params)) {}
  TJobKind Kind() const override { return TJobKind::kBurnImage; }

  TJobResult Run(TJobContext& c) override {
    IJobHost& host = c.host;
    config::TSettings& settings = c.settings;
    std::unique_ptr<TDriveSession::TClaim> claim;
    // The claim is held in this frame, so the drive stays claimed until Run returns. A result from
    // ClaimReadyDrive (no claim, no disc, a stop) ends the job at once.
    if (auto end = ClaimReadyDrive(drive_, host, claim, c.stop)) return *end;
    TDriveEngines& e = drive_.Engines();
    engine::TDiscForgePro& forge = e.forge;
    // Only a regular file: a pipe or device would block or never end.
    struct stat st {};
    // The size read here is the one the free-space check below works with.
    if (stat(p_.imageFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return Failed("Error opening file \\" + p_.imageFile + "\\");
    // Asked before the progress display opens, so a No leaves nothing to close.
    if (p_.askConfirmation &&
        !localization::Confirm(settings, TConfirmation::BurnIsoImage, host, {"<#file>=" + p_.imageFile}))
      return Cancelled();
    TProgressOptions options;
    // A script's fixed eject answer wins over the stored setting. Verify is shown as the setting
    // says but cannot be changed for an image burn.
    options.ejectChecked = p_.eject.value_or(settings.Bool("1.7"));
    options.verifyChecked = settings.Bool("1.6");
    options.verifyEnabled = false;
    host.ProgressOpen(Kind(), options);
    host.LogLine(Text(kStartingImageBurn, {"<#file>=" + p_.imageFile}));
    forge.SetVolumeID(platform::Utf8ToUtf16(DataVolumeName(settings, {}, {}, 0, 0)));
    TImageOverrides overrides;
    overrides.speedFactor = p_.speedFactor;
    const TAppliedDrive applied = ApplyDataBurnerSettings(settings, forge, true, overrides);
    c.progress.Update([&](TJobProgress& p) {
      p.oneXKBs = OneXSpeed(applied.mediumType);
      p.maxSpeedKBs = forge.Device().GetReportedMaxWriteSpeed();
    });

    // The image must fit: a write that runs off the disc fails late and
    // leaves a useless disc.
    if (auto end = RefuseUnwritable(drive_, applied.mediumType, host)) return *end;
    // Rounds up to whole 2048-byte sectors: a file of 2049 bytes needs (2049 + 2047) / 2048 = 2
    // sectors.
    const uint64_t sectors = (static_cast<uint64_t>(st.st_size) + 2047) / 2048;
    const uint32_t freeBlocks = forge.GetFreeBlocks();
    if (freeBlocks < sectors) {
      host.LogLine(Text(kNotEnoughSpace));
      // Both sizes are logged in MiB: 512 sectors of 2048 bytes make 1 MiB, and the free blocks
      // are converted the same way.
      host.LogLine(Text(kFilesSpace, {"<#size>=" + Megabytes(sectors / 512.0)}));
      host.LogLine(Text(kFreeSpace, {"<#size>=" + Megabytes(freeBlocks * 2048.0 / 1048576.0)}));
      // Every return after ProgressOpen closes the display first; RefuseUnwritable above does this
      // itself.
      host.ProgressClose();
      return Failed(Text(kNotEnoughSpace));
    }
    // This is the last stop check before writing starts; after that, stops go through the engine
    // wait.
    if (c.stop.stop_requested()) {
      host.ProgressClose();
      return Cancelled();
    }

    std::atomic<bool> done{false};
    bool writeFailed = false;
    std::string writeError;
    // Set before BurnImageFile, so a completion reported early is not missed. The handler keeps
    // the failure flag and the engine's error text of that moment; done is the flag the wait below
    // watches.
    forge.OnWriteDone = [&](engine::TDiscForgePro* sender, uint8_t, bool failed) {
      writeFailed = failed;
      if (failed) writeError = sender->LastErrorText();
      done = true;
    };
    if (!forge.BurnImageFile(platform::Utf8ToUtf16(p_.imageFile))) {
      // Runs whatever the dispatcher still holds, then drops the handler, which captures this
      // frame's locals by reference and must not run after Run returns.
      e.dispatcher.RunPending();
      forge.OnWriteDone = nullptr;
      const std::string startError = forge.LastErrorText();
      host.LogLine(Text(kUnableBurnImage));
      if (!startError.empty()) host.LogLine(Text(kErrorLine, {"<#error>=" + startError}));
      host.ProgressClose();
      // The engine's own error text is the job's error when it has one; otherwise the generic text
      // is used.
      return Failed(startError.empty() ? Text(kUnableBurnImage) : startError);
    }
    host.LogLine(Text(kBurningImage, {"<#size>=" + Megabytes(forge.ImageSectors() / 512.0)}));
    host.LogLine(Text(kStartingImageBurnDevice, {"<#device>=" + drive_.DisplayName()}));
    host.LogLine(Text(kStartingImageBurnMedium,
                      {std::string("<#medium>=") + device::MediumName(applied.mediumType),
                       "<#speed>=" + std::to_string(SpeedFactor(applied.writeSpeedKBs, applied.mediumType))}));
    WaitForEngine(c, forge, e.dispatcher, done, TEngineWork::kWrite);
    forge.OnWriteDone = nullptr;
    // Falls back first to the engine's error text after the wait, then to a fixed text, so a
    // failed write never ends with an empty error.
    if (writeFailed && writeError.empty()) writeError = forge.LastErrorText();
    if (writeFailed && writeError.empty()) writeError = "Hardware Error 0";
    // The script's fixed eject answer goes on to the completion, which ends the job with the
    // write's outcome.
    TWriteCompletion completion{c, forge, e.dispatcher, &drive_, TWrittenKind::kImageBurn, applied.mediumType,
                                false, p_.eject};
    return completion.Finish(writeFailed, writeError);
  }

 private:
  TDriveSession& drive_;
  TBurnImageParams p_;
};

class TEraseJob : public TJob {
 public:
  TEraseJob(TDriveSession& drive, TEraseParams params) : drive_(drive), p_(params) {}
  TJobKind Kind() const override { return TJobKind::kErase; }

  TJobResult Run(TJobContext& c) override {
    IJobHost& host = c.host;
    config::TSettings& settings = c.settings;
    std::unique_ptr<TDriveSession::TClaim> claim;
    if (auto end = ClaimReadyDrive(drive_, host, claim, c.stop)) return *end;
    TDriveEngines& e = drive_.Engines();
    engine::TDiscForgePro& forge = e.forge;
    // A DVD-RAM is accepted even when the engine does not report the medium as erasable.
    const uint8_t medium = forge.GetMediumType();
    if (!forge.IsMediumErasable() && medium != engine::kMediumDvdRam) {
      host.LogLine(Text(kNotErasable));
      return Failed(Text(kNotErasable));
    }
    // A script's quick or normal choice wins over the stored setting. The choice also picks which
    // confirmation is asked and which texts are logged.
    const bool quick = p_.quick.value_or(settings.Bool("1.12"));
    if (p_.askConfirmation &&
        !localization::Confirm(settings, quick ? TConfirmation::QuickErase : TConfirmation::NormalErase, host))
      return Cancelled();
    const TAppliedDrive applied = ApplyDataBurnerSettings(settings, forge, true);
    const std::vector<std::string> values = {
        std::string("<#medium>=") + device::MediumName(medium),
        "<#speed>=" + std::to_string(SpeedFactor(applied.writeSpeedKBs, medium))};

    std::atomic<bool> done{false};
    bool eraseFailed = false;
    // Same pattern as the image burn: the handler captures locals by reference and is cleared on
    // every path before Run returns. The error text is read after the wait, not in the handler.
    forge.OnEraseDone = [&](engine::TDiscForgePro*, uint8_t, bool failed) {
      eraseFailed = failed;
      done = true;
    };
    if (!forge.EraseDisc(quick)) {
      e.dispatcher.RunPending();
      forge.OnEraseDone = nullptr;
      const std::string startError = forge.LastErrorText();
      host.LogLine(Text(quick ? kUnableQuickErase : kUnableNormalErase));
      if (!startError.empty()) host.LogLine(Text(kErrorLine, {"<#error>=" + startError}));
      return Failed(startError.empty() ? Text(quick ? kUnableQuickErase : kUnableNormalErase) : startError);
    }
    // The progress display opens only once the erase has started, so a refused start has nothing
    // to close.
    TProgressOptions options;
    options.ejectChecked = p_.eject.value_or(settings.Bool("1.7"));
    host.ProgressOpen(Kind(), options);
    host.LogLine(Text(quick ? kQuickErase : kNormalErase));
    host.LogLine(Text(kErasing, values));
    c.progress.Update([&](TJobProgress& p) {
      p.speedKBs = applied.writeSpeedKBs;
      p.oneXKBs = OneXSpeed(medium);
      p.maxSpeedKBs = forge.Device().GetReportedMaxWriteSpeed();
    });
    // The erase runs on to its end even after an abort; the drive stays
    // claimed until then.
    WaitForEngine(c, forge, e.dispatcher, done, TEngineWork::kErase);
    forge.OnEraseDone = nullptr;
    const std::string eraseError = forge.LastErrorText();
    // Read before ProgressClose, because afterwards the host reports every check box as off; eject
    // and shut-down would be lost.
    const TProgressChoices choices = ReadChoices(host, std::nullopt, p_.eject);
    host.ProgressClose();
    TJobResult result;
    if (eraseFailed) {
      // The result carries the engine's text, or the "done with error" text with an empty error
      // when the engine gave none. The log line always uses that template.
      const std::string text = eraseError.empty() ? Text(kEraseDoneWithError, {"<#error>="}) : eraseError;
      host.LogLine(Text(kEraseDoneWithError, {"<#error>=" + eraseError}));
      host.LogHelpLink(eraseError, THelpCategory::kErase);
      host.SetStatusText(Text(kStatusEraseFailed));
      result = Failed(text);
    } else {
      // The counter is raised, and shut-down honoured, only after a successful erase.
      CountUp(settings, "0.7");
      host.LogLine(Text(kEraseDone));
      host.SetStatusText(Text(kStatusEraseDone));
      result = Succeeded();
      result.shutDown = choices.shutDown;
    }
    // The disc is ejected after either outcome when chosen, after the display has closed.
    if (choices.eject) drive_.Eject();
    return result;
  }

 private:
  TDriveSession& drive_;
  TEraseParams p_;
};

}  // namespace

std::unique_ptr<TJob> MakeBurnImageJob(TDriveSession& drive, TBurnImageParams params) {
  return std::make_unique<TBurnImageJob>(drive, std::move(params));
}

std::unique_ptr<TJob> MakeEraseJob(TDriveSession& drive, TEraseParams params) {
  return std::make_unique<TEraseJob>(drive, params);
}

}  // namespace qmk::jobs
