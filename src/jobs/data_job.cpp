// The data burn and the image build: the compilation goes to the data
// engine, is laid out, checked against the disc and written; a verify may
// follow.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "compilation/compilation.h"
#include "device/medium_names.h"
#include "jobs/apply_settings.h"
#include "jobs/data_jobs.h"
#include "jobs/drive_engines.h"
#include "jobs/engine_wait.h"
#include "jobs/hand_over.h"
#include "jobs/job_common.h"
#include "jobs/texts.h"
#include "jobs/write_completion.h"
#include "localization/language_text.h"
#include "localization/renderings.h"
#include "platform/text_codec.h"

namespace qmk::jobs {
namespace {

using config::TConfirmation;

// True when a file of the tree is `image` itself, whatever path names it.
bool HoldsFile(const compilation::TQueueNode& node, const struct stat& image) {
  struct stat st {};
  if (!node.IsFolder() && !node.item.Path.empty() && stat(node.item.Path.c_str(), &st) == 0 &&
      st.st_dev == image.st_dev && st.st_ino == image.st_ino)
    return true;
  for (const auto& child : node.children)
    if (HoldsFile(*child, image)) return true;
  return false;
}

// Notes of the import and the layout (a link kept in the Rock Ridge tree
// only, an entry the import skipped) can run into the hundred thousands for
// a folder of links: the first ones name the case, a count stands for the rest,
// so the log stays readable and the window never lays out that many lines.
void LogNotes(IJobHost& host, const std::vector<std::string>& notes) {
  constexpr size_t kShown = 20;
  for (size_t i = 0; i < notes.size() && i < kShown; ++i) host.LogLine(notes[i]);
  if (notes.size() > kShown) host.LogLine("... and " + std::to_string(notes.size() - kShown) + " more like these");
}

// An image that does not exist yet cannot be one of the sources: the tree is
// walked (one stat per file) only when a file of that name is replaced.
bool IsSource(const compilation::TQueueNode& root, const std::string& path) {
  struct stat image {};
  return stat(path.c_str(), &image) == 0 && HoldsFile(root, image);
}

class TDataJob : public TJob {
 public:
  TDataJob(TDriveSession* drive, TDataJobParams params) : drive_(drive), p_(std::move(params)) {
    if (!p_.tree) p_.tree = std::make_unique<compilation::TQueueNode>();
  }
  TJobKind Kind() const override { return ImageMode() ? TJobKind::kBuildImage : TJobKind::kWriteData; }

  TJobResult Run(TJobContext& c) override {
    IJobHost& host = c.host;
    config::TSettings& settings = c.settings;
    std::unique_ptr<TDriveSession::TClaim> claim;
    platform::TQueueDispatcher* dispatcher = &own_.dispatcher;
    engine::TDiscForgePro* forge = &own_.forge;
    if (!ImageMode()) {
      if (!drive_) return Failed("No drive found");
      if (auto end = ClaimReadyDrive(*drive_, host, claim, c.stop)) return *end;
      dispatcher = &drive_->Engines().dispatcher;
      forge = &drive_->Engines().forge;
    }
    const compilation::TTotals totals = compilation::TotalsBelow(*p_.tree);
    if (p_.tree->children.empty()) {
      host.LogLine(Text(kNoFiles));
      return Failed(Text(kNoFiles));
    }
    const std::string nodes = "<#filesdirectories>=" + std::to_string(totals.Nodes());
    if (!ImageMode()) {
      if (p_.askConfirmations) {
        std::vector<std::string> values = localization::SizeValues(static_cast<uint64_t>(totals.bytes));
        values.push_back(nodes);
        if (!localization::Confirm(settings, TConfirmation::BurnData, host, values)) return Cancelled();
      }
      const uint32_t freeBlocks = forge->GetFreeBlocks();
      const int sessions = forge->GetSessionCount();
      if (p_.askConfirmations && freeBlocks > 0 && sessions >= 1 && p_.importSession == 0) {
        // A new session without the earlier ones hides their files: the
        // question offers importing the last session, and that has the focus.
        const std::string importLast = localization::GetLanguageTextWithValues(
            "23", "22", {"<#session_number>=" + std::to_string(sessions)});
        switch (localization::ConfirmOrChoose(settings, TConfirmation::SessionsFound, host, importLast)) {
          case localization::TChoice::kYes: break;
          case localization::TChoice::kAlternative: p_.importSession = sessions; break;
          case localization::TChoice::kCancel: return Cancelled();
        }
      }
      if (p_.askConfirmations && p_.overrides.finalize.value_or(settings.Bool("5.3")) &&
          !localization::Confirm(settings, TConfirmation::CloseDisc, host))
        return Cancelled();
    } else if (IsSource(*p_.tree, p_.imageFile)) {
      const std::string error = "The image file is one of the compilation's own files: " + p_.imageFile;
      host.LogLine(Text(kErrorLine, {"<#error>=" + error}));
      return Failed(error);
    }
    if (c.stop.stop_requested()) return Cancelled();

    forge->Clear();
    // The settings go in once, after Clear, which would remove a boot image.
    const TAppliedDrive applied = ApplyDataBurnerSettings(settings, *forge, !ImageMode(), p_.overrides);
    if (!ImageMode()) {
      c.progress.Update([&](TJobProgress& p) {
        p.oneXKBs = OneXSpeed(applied.mediumType);
        p.maxSpeedKBs = forge->Device().GetReportedMaxWriteSpeed();
      });
    }
    TProgressOptions options;
    options.ejectChecked = p_.eject.value_or(settings.Bool("1.7"));
    options.verifyChecked = p_.verify.value_or(settings.Bool("1.6"));
    options.ejectEnabled = options.verifyEnabled = !ImageMode();
    host.ProgressOpen(Kind(), options);
    if (ImageMode()) host.LogLine(Text(kStartingImageBuild, {"<#file>=" + p_.imageFile}));
    host.LogLine(Text(kAddingItems, {nodes}));

    SetPhase(c, TJobPhase::kHandingOver);
    std::string failedPath;
    uint32_t files = 0, folders = 0;
    const THandOver handOver = HandOverToEngine(*p_.tree, *forge, failedPath, [&](bool isFolder) {
      (isFolder ? folders : files)++;
      if (((files + folders) & 63) == 0) {
        c.progress.Update([&](TJobProgress& p) {
          p.filesAdded = files;
          p.foldersAdded = folders;
        });
      }
      return !c.stop.stop_requested();
    }, p_.overrides.followLinks.value_or(settings.Bool("1.47")));
    if (handOver == THandOver::kStopped) {
      host.ProgressClose();
      return Cancelled();
    }
    if (handOver == THandOver::kTooManyEntries) {
      const std::string error = TooManyEntriesText();
      host.LogLine(Text(kErrorLine, {"<#error>=" + error}));
      host.ProgressClose();
      return Failed(error);
    }
    if (handOver == THandOver::kUnreadableFolder) {
      const std::string error = UnreadableFolderText(failedPath);
      host.LogLine(Text(kErrorLine, {"<#error>=" + error}));
      host.ProgressClose();
      return Failed(error);
    }
    if (handOver == THandOver::kUnreadable) {
      const std::string error = "Error opening file \\" + failedPath + "\\";
      host.LogLine(Text(kErrorLine, {"<#error>=" + error}));
      host.ProgressClose();
      return Failed(error);
    }
    if (forge->FileCount() == 0 && forge->FolderCount() == 0) {
      host.LogLine(Text(kNoFiles));
      host.ProgressClose();
      return Failed(Text(kNoFiles));
    }
    forge->SetVolumeID(platform::Utf8ToUtf16(
        DataVolumeName(settings, p_.overrides, p_.projectVolumeName, p_.filesAdded, p_.foldersAdded)));
    host.LogLine(Text(kPrepare));

    SetPhase(c, TJobPhase::kLayout);
    if (!ImageMode() && p_.importSession != 0) {
      const uint8_t wanted = p_.importSession < 0 ? 0 : static_cast<uint8_t>(p_.importSession);
      if (forge->ImportSession(wanted, "\\") == 0) {
        // A new session without the earlier files would hide all of them.
        const int sessions = forge->GetSessionCount();
        const std::string error = wanted > sessions ? "Session " + std::to_string(wanted) +
                                                          " does not exist: the disc has " +
                                                          std::to_string(sessions) + " session(s)"
                                                    : forge->LastErrorText();
        host.LogLine(Text(kErrorLine, {"<#error>=" + error}));
        host.ProgressClose();
        return Failed(error);
      }
      LogNotes(host, forge->ImportNotes());
    }
    forge->ComputeLayout();
    LogNotes(host, forge->LayoutNotes());
    if (c.stop.stop_requested()) {
      host.ProgressClose();
      return Cancelled();
    }
    const std::string size = "<#size>=" + Megabytes(forge->ImageSectors() / 512.0);
    if (!ImageMode()) {
      // A drive that cannot write the medium, or a closed disc, is refused
      // before any write and before the free space is weighed.
      if (auto end = RefuseUnwritable(*drive_, applied.mediumType, host)) return *end;
      const uint32_t freeBlocks = forge->GetFreeBlocks();
      if (freeBlocks < forge->ImageSectors()) {
        const std::string lines[] = {Text(kNotEnoughSpace), Text(kFilesSpace, {size}),
                                     Text(kFreeSpace, {"<#size>=" + Megabytes(freeBlocks * 2048.0 / 1048576.0)})};
        host.LogLine(lines[0]);
        if (forge->IsMediumErasable()) host.LogLine(Text(kErasable));
        host.LogLine(lines[1]);
        host.LogLine(lines[2]);
        const bool overburn = p_.overburn.has_value()
                                  ? *p_.overburn
                                  : host.AskYesNo(lines[0] + "\r" + lines[1] + "\r" + lines[2] + Text(kOverburnWarning));
        if (!overburn) {
          host.ProgressClose();
          if (!p_.overburn.has_value()) drive_->Eject();
          return Failed(lines[0]);
        }
        host.LogLine(Text(kOverburnActive));
      }
    }

    std::atomic<bool> done{false};
    bool writeFailed = false;
    std::string writeError;
    forge->OnWriteDone = [&](engine::TDiscForgePro* sender, uint8_t, bool failed) {
      writeFailed = failed;
      if (failed) writeError = sender->LastErrorText();
      done = true;
    };
    bool started;
    if (ImageMode()) {
      host.LogLine(Text(kBuildingImage, {size}));
      host.LogLine(Text(kAddDone));
      started = forge->SaveImageFile(platform::Utf8ToUtf16(p_.imageFile));
    } else {
      host.LogLine(Text(kAddDone));
      host.LogLine(Text(kStartingDataBurnSize, {size}));
      host.LogLine(Text(kStartingDataBurnDevice, {"<#device>=" + drive_->DisplayName()}));
      host.LogLine(Text(kStartingDataBurnMedium,
                        {std::string("<#medium>=") + device::MediumName(applied.mediumType),
                         "<#speed>=" + std::to_string(SpeedFactor(applied.writeSpeedKBs, applied.mediumType))}));
      // A stop while the drive prepares (a DVD-RW format, a drive not yet
      // ready) ends the preparation's waits instead of waiting them out.
      forge->ClearAbort();
      std::stop_callback abortStart(c.stop, [forge] { forge->Abort(); });
      started = forge->WriteDisc();
    }
    if (!started && c.stop.stop_requested()) {
      dispatcher->RunPending();
      forge->OnWriteDone = nullptr;
      host.ProgressClose();
      return Cancelled();
    }
    if (!started) {
      // The start may already have reported its failure.
      dispatcher->RunPending();
      forge->OnWriteDone = nullptr;
      const std::string error = forge->LastErrorText();
      if (ImageMode()) {
        host.LogLine(Text(kImageBuildWithError, {"<#error>=" + error}));
      } else {
        host.LogLine(Text(kUnableBurnData));
        if (!error.empty()) host.LogLine(Text(kErrorLine, {"<#error>=" + error}));
      }
      host.ProgressClose();
      return Failed(error.empty() ? Text(kUnableBurnData) : error);
    }
    WaitForEngine(c, *forge, *dispatcher, done, TEngineWork::kWrite);
    forge->OnWriteDone = nullptr;
    if (writeFailed && writeError.empty()) writeError = forge->LastErrorText();
    if (writeFailed && writeError.empty()) writeError = "Hardware Error 0";

    TWriteCompletion completion{c, *forge, *dispatcher, drive_, ImageMode() ? TWrittenKind::kImageBuild : TWrittenKind::kData,
                                applied.mediumType, p_.verify, p_.eject};
    completion.files = totals.files;
    completion.folders = totals.folders;
    return completion.Finish(writeFailed, writeError);
  }

 private:
  bool ImageMode() const { return !p_.imageFile.empty(); }

  struct TOwnEngine {
    platform::TQueueDispatcher dispatcher;
    engine::TDiscForgePro forge{&dispatcher};
  };
  TDriveSession* drive_;
  TDataJobParams p_;
  TOwnEngine own_;
};

}  // namespace

std::unique_ptr<TJob> MakeDataJob(TDriveSession* drive, TDataJobParams params) {
  return std::make_unique<TDataJob>(drive, std::move(params));
}

}  // namespace qmk::jobs
