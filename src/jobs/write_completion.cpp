/*
 * Ends a data write, an image build or an image burn. On failure it logs the error and returns it.
 * On success it counts the job in the settings and logs the result, then either closes the
 * progress display (with an optional eject) or hands over to Verify. Verify reopens the display
 * and hooks the engine's callbacks to track the current file and log failing files. It then waits
 * for the engine and unhooks the callbacks before its locals end.
 */
#include "jobs/write_completion.h"

#include <atomic>

#include "engine/component/disc_forge_pro.h"
#include "jobs/apply_settings.h"
#include "jobs/engine_wait.h"
#include "jobs/job_common.h"
#include "jobs/texts.h"
#include "platform/dispatcher.h"
#include "platform/text_codec.h"

namespace qmk::jobs {

namespace {
constexpr const char* kTestWriteNoVerifyText = "Test write: nothing was written to the disc, so the verify is skipped";
}  // namespace

TJobResult TWriteCompletion::Finish(bool failed, const std::string& error) {
  IJobHost& host = context.host;
  config::TSettings& settings = context.settings;
  // Read before the display closes; on the failure path the choices go unused.
  const TProgressChoices choices = ReadChoices(host, verify, eject);
  if (failed) {
    host.ProgressClose();
    const std::string value = "<#error>=" + error;
    switch (kind) {
      case TWrittenKind::kImageBurn:
        host.LogLine(Text(kImageBurnWithError, {value}));
        host.SetStatusText(Text(kStatusImageBurnFailed));
        break;
      case TWrittenKind::kImageBuild:
        host.LogLine(Text(kImageBuildWithError, {value}));
        host.SetStatusText(Text(kStatusImageBuildFailed));
        break;
      case TWrittenKind::kData:
        host.LogLine(Text(kDataBurnDoneWithError, {value}));
        host.SetStatusText(Text(kStatusDataFailed));
        break;
    }
    host.LogHelpLink(error, THelpCategory::kData);
    return Failed(error);
  }
  CountUp(settings, "1.14");
  CountUp(settings, "0.5");
  settings.SetInt("0.14", MediumClass(mediumType));
  switch (kind) {
    case TWrittenKind::kImageBurn:
      host.LogLine(Text(kImageBurnDone));
      host.SetStatusText(Text(kStatusImageBurnDone));
      break;
    case TWrittenKind::kImageBuild:
      host.LogLine(Text(kImageBuildDone));
      host.SetStatusText(Text(kStatusImageBuildDone));
      break;
    case TWrittenKind::kData:
      host.LogLine(Text(kDataBurnDone));
      host.SetStatusText(Text(kStatusDataDone));
      break;
  }
  // A simulated burn put nothing on the disc: there is nothing to compare.
  const bool simulated = choices.verify && kind == TWrittenKind::kData && forge.TestWrite();
  if (simulated) host.LogLine(kTestWriteNoVerifyText);
  // Only a real data write is verified. Image builds, image burns, an unchecked verify and a
  // simulated write all end here.
  if (!choices.verify || kind != TWrittenKind::kData || simulated) {
    host.ProgressClose();
    // An image build is never ejected, and without a drive session nothing is.
    if (choices.eject && kind != TWrittenKind::kImageBuild && drive) drive->Eject();
    TJobResult result = Succeeded();
    result.shutDown = choices.shutDown;
    result.sectors = forge.ImageSectors();
    return result;
  }
  TJobResult result = Verify(choices);
  result.sectors = forge.ImageSectors();
  return result;
}

TJobResult TWriteCompletion::Verify(const TProgressChoices& started) {
  IJobHost& host = context.host;
  config::TSettings& settings = context.settings;
  // Overwrites the value Finish stored at "0.14" from the medium type.
  settings.SetInt("0.14", 5);
  TProgressOptions options;
  options.verifyChecked = true;
  options.ejectChecked = started.eject;
  host.ProgressOpen(TJobKind::kVerify, options);
  context.progress.Update([&](TJobProgress& p) {
    p.kind = TJobKind::kVerify;
    p.maxSpeedKBs = forge.Device().GetMaxReadSpeed();
  });
  const std::vector<std::string> counts = {"<#files>=" + std::to_string(files),
                                           "<#directories>=" + std::to_string(folders)};
  host.LogLine(Text(kVerifyStarting, counts));
  context.progress.Update([&](TJobProgress& p) {
    p.currentFile = forge.FileCount() ? platform::Utf16ToUtf8(forge.FileSourcePath(0)) : std::string();
  });
  std::atomic<bool> done{false};
  bool verifyFailed = false;
  // A non-negative fileId reports one file; a negative one ends the verify with the result for the
  // whole disc.
  forge.OnVerifyDone = [&](engine::TDiscForgePro* f, uint8_t, int32_t fileId, bool fileFailed) {
    if (fileId >= 0) {
      // Files are verified in order: the next one is being read now.
      const auto next = static_cast<uint32_t>(fileId) + 1;
      context.progress.Update([&](TJobProgress& p) {
        p.currentFile = next < f->FileCount() ? platform::Utf16ToUtf8(f->FileSourcePath(next)) : std::string();
      });
      if (fileFailed) {
        const auto index = static_cast<uint32_t>(fileId);
        host.LogLine(Text(kVerifyFileError, {"<#filename>=" + platform::Utf16ToUtf8(f->FileSourcePath(index)),
                                             "<#mediumfilename>=" + platform::Utf16ToUtf8(f->FileLongName(index))}));
      }
      return;
    }
    verifyFailed = fileFailed;
    done = true;
  };
  forge.OnVerifyProblem = [&](engine::TDiscForgePro*, const std::string& text) { host.LogLine(text); };
  // When the verify does not start, pending dispatcher work may still deliver the final report.
  // Without that report, the verify counts as failed.
  if (!forge.VerifyDisc()) {
    dispatcher.RunPending();
    if (!done) verifyFailed = true;
  } else {
    WaitForEngine(context, forge, dispatcher, done, TEngineWork::kVerify);
  }
  // The callbacks capture locals by reference, so they are cleared before this method returns.
  forge.OnVerifyDone = nullptr;
  forge.OnVerifyProblem = nullptr;
  // An abort from the engine or from the stop token skips the result lines and returns cancelled,
  // yet the eject choice is still honoured.
  const bool aborted = forge.LastError() == engine::kErrorAborted || context.stop.stop_requested();
  // Read again while the verify's own display is still open, and the eject from this reading is
  // the one that decides.
  const TProgressChoices choices = ReadChoices(host, verify, eject);
  host.ProgressClose();
  if (!aborted) {
    host.SetStatusText(Text(verifyFailed ? kStatusVerifyFailed : kStatusVerifyDone));
    host.LogLine(Text(verifyFailed ? kVerifyFailed : kVerifyDone, counts));
  }
  if (choices.eject && drive) drive->Eject();
  if (aborted) return Cancelled();
  if (verifyFailed) return Failed(Text(kVerifyFailed, counts));
  TJobResult result = Succeeded();
  result.shutDown = choices.shutDown;
  return result;
}

}  // namespace qmk::jobs
