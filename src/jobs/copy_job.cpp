/*
 * Copies a disc through a temporary image. A TCopyJob reads the source into a scratch folder, as a
 * CUE sheet with its BIN for a disc with audio tracks or as an ISO otherwise, then writes that
 * image once per requested copy by running the CUE-image or burn-image job inline, and can read
 * each copy back and compare it with the image. When no separate target is given, the source drive
 * is also the target, so each copy first ejects the disc and waits for a blank one. The audio flag
 * and sector count found while reading are kept in members for the blank-disc checks.
 */
#include "jobs/copy_job.h"

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <thread>

#include "jobs/cue_image_job.h"
#include "jobs/drive_engines.h"
#include "jobs/data_jobs.h"
#include "jobs/job_common.h"
#include "jobs/read_image_job.h"
#include "jobs/scratch_folder.h"

namespace qmk::jobs {

namespace {

// How long a copy waits for a blank disc after asking for one.
constexpr auto kBlankDiscWait = std::chrono::minutes(10);

// Compares in 64 KiB chunks: differing read counts mean different lengths, and both at end (gcount
// 0) means equal. If either file cannot be opened, the result is false, so two missing files are
// never the same.
bool SameFiles(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> bx(1 << 16), by(1 << 16);
  while (true) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount()) return false;
    if (x.gcount() == 0) return true;
    if (!std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin())) return false;
  }
}

// An unopenable file gives an empty string, so a file missing on both sides compares equal.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TCopyJob : public TJob {
 public:
  TCopyJob(TDriveSession& source, TDriveSession* target, TCopyParams params)
      : source_(source), target_(target && target != &source ? *target : source), p_(params) {}
  TJobKind Kind() const override { return TJobKind::kBuildImage; }

  TJobResult Run(TJobContext& c) override {
    TScratchFolder scratch;
    if (!scratch.Create("quillmark-copy-")) return Failed("Cannot create a temporary folder for the image");
    // Writes go to the member, so Fits sees the kind of disc found here.
    bool& audio = audio_;
    std::string image;
    {
      // The source claim ends with this block, before the target, which may be the same drive, is
      // claimed for writing.
      std::unique_ptr<TDriveSession::TClaim> claim;
      if (auto end = ClaimReadyDrive(source_, c.host, claim)) return *end;
      audio = DiscHasAudioTracks(source_);
      // A later session's file system points at the sessions before it at
      // their addresses: written from LBA 0 of a blank disc it would read
      // as garbage.
      if (!audio && source_.QueryDisc().sessions > 1) {
        const std::string text =
            "The disc in " + source_.DisplayName() + " has more than one session; such discs are not copied";
        c.host.LogLine(text);
        return Failed(text);
      }
      image = scratch.Path() + (audio ? "/disc.cue" : "/disc.iso");
      c.host.LogLine("Copying the " + std::string(audio ? "CD" : "disc") + " in " + source_.DisplayName() +
                     ": reading it into a temporary image");
      c.host.ProgressOpen(TJobKind::kBuildImage, {});
      bool aborted = false;
      TReadImageParams read;
      read.imageFile = image;
      // Fills imageSectors_, which Fits compares with a blank disc's free blocks.
      const std::string failure = audio ? ReadCdImage(c, source_, read, &aborted, &imageSectors_)
                                        : ReadDataDiscImage(c, source_, read, &aborted, &imageSectors_);
      c.host.ProgressClose();
      if (aborted) return Cancelled();
      // Nothing is written after a failed read.
      if (!failure.empty()) {
        c.host.LogLine(failure);
        return Failed(failure);
      }
    }
    const bool oneDrive = &target_ == &source_;
    for (int copy = 1; copy <= p_.copies; ++copy) {
      const std::string which = "copy " + std::to_string(copy) + " of " + std::to_string(p_.copies);
      // Asks for a blank disc on every copy with one drive and on every copy after the first,
      // since the last copy is still in the target. The first copy to a second drive asks only if
      // that drive lacks a disc that fits.
      if (oneDrive || copy > 1 || !BlankDiscIn(target_)) {
        if (auto end = AskForBlankDisc(c, which)) return *end;
      }
      c.host.LogLine("Writing " + which + " in " + target_.DisplayName());
      TJobResult written;
      if (audio) {
        TCueImageParams burn;
        burn.cueFile = image;
        burn.speedFactor = p_.speedFactor;
        // The inner jobs run without prompts, ejects or their own verify; this job checks against
        // the image itself.
        burn.askConfirmations = false;
        burn.eject = false;
        burn.verify = false;
        written = MakeCueImageJob(target_, burn)->Run(c);
      } else {
        TBurnImageParams burn;
        burn.imageFile = image;
        burn.speedFactor = p_.speedFactor;
        burn.askConfirmation = false;
        burn.eject = false;
        written = MakeBurnImageJob(target_, burn)->Run(c);
      }
      // The first failed write ends the whole job with that result; later copies are not tried.
      if (!written.success) return written;
      if (p_.verify) {
        if (auto end = Verify(c, scratch, image, audio, which)) return *end;
      }
    }
    c.host.LogLine("Disc copy done: " + std::to_string(p_.copies) + (p_.copies == 1 ? " copy" : " copies"));
    return Succeeded();
  }

 private:
  // A blank disc that takes the copy: a CD for an audio CD, room for every
  // sector of a data image. `why` says what is wrong with a disc that is in.
  bool Fits(const TDiscState& disc, std::string* why) {
    // An empty or unready drive returns false with `why` left empty, so the wait loop logs nothing
    // for it.
    if (!disc.ready || disc.mediumType == 0) return false;
    const bool cd = disc.mediumType == engine::kMediumCdR || disc.mediumType == engine::kMediumCdRw;
    if (!disc.writable || disc.sessions != 0) return (*why = "the disc is not blank"), false;
    if (audio_ && !cd) return (*why = "an audio CD is copied onto a CD-R or CD-RW"), false;
    // A data image of 300000 sectors on a disc with 295000 free blocks is refused here.
    if (!audio_ && disc.freeBlocks < imageSectors_) return (*why = "the copy needs more room than the disc has"), false;
    return true;
  }
  bool BlankDiscIn(TDriveSession& drive) {
    std::string why;
    return drive.DiscReady() && Fits(drive.QueryDisc(), &why);
  }

  // Ejects the disc in the target and waits (bounded, abortable) until a
  // blank one is in it.
  std::optional<TJobResult> AskForBlankDisc(TJobContext& c, const std::string& which) {
    {
      std::string reason;
      // The drive is claimed only while ejecting, so nothing holds it while the person swaps
      // discs.
      auto claim = ClaimDrive(target_, reason);
      if (!claim) return Failed(reason);
      target_.Eject();
    }
    c.host.ShowMessage("Please insert a blank " + std::string(audio_ ? "CD" : "disc") + " into " +
                       target_.DisplayName() + " for " + which);
    const auto until = std::chrono::steady_clock::now() + kBlankDiscWait;
    std::string told;
    // Polls every 500 ms until kBlankDiscWait runs out, checking for a stop on each pass.
    while (std::chrono::steady_clock::now() < until) {
      if (c.stop.stop_requested()) return Cancelled();
      {
        // The tray is left as the person leaves it: loading it here would
        // pull the source disc back in before it is swapped.
        std::string reason, why;
        auto claim = ClaimDrive(target_, reason);
        if (claim && Fits(target_.QueryDisc(), &why)) return std::nullopt;
        // Each new reason is logged once; because `told` follows `why`, including an empty one, a
        // reason is logged again after the disc is taken out and put back.
        if (!why.empty() && why != told) c.host.LogLine("The disc in " + target_.DisplayName() + " does not fit: " + why);
        told = why;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return Failed("No blank disc was inserted into " + target_.DisplayName());
  }

  // Reads the copy back into a second image and compares the two.
  std::optional<TJobResult> Verify(TJobContext& c, TScratchFolder& scratch, const std::string& image, bool audio,
                                   const std::string& which) {
    std::unique_ptr<TDriveSession::TClaim> claim;
    if (auto end = ClaimReadyDrive(target_, c.host, claim)) return end;
    c.host.LogLine("Verifying " + which + " against the image");
    const std::string back = scratch.Path() + (audio ? "/verify.cue" : "/verify.iso");
    TReadImageParams read;
    read.imageFile = back;
    bool aborted = false;
    c.host.ProgressOpen(TJobKind::kVerify, {});
    std::string failure = audio ? ReadCdImage(c, target_, read, &aborted) : ReadDataDiscImage(c, target_, read, &aborted);
    c.host.ProgressClose();
    if (aborted) return Cancelled();
    // Swaps the four-character extension: ".../disc.cue" becomes ".../disc.bin".
    const auto binOf = [](std::string path) { return path.substr(0, path.size() - 4) + ".bin"; };
    if (failure.empty()) {
      // An audio copy: the same samples, and the same tracks, indexes and
      // texts in its sheet (which names its own BIN file).
      bool same = SameFiles(audio ? binOf(image) : image, audio ? binOf(back) : back);
      if (same && audio) {
        const auto cdtOf = [](std::string path) { return path.substr(0, path.size() - 4) + ".cdt"; };
        std::string sheet = Slurp(back);
        // The read-back sheet names its own "verify." files; each is renamed to "disc." so it can
        // equal the source sheet. The search resumes at `at`, and the inserted text holds no
        // "verify.", so the loop ends.
        for (size_t at = sheet.find("\"verify."); at != std::string::npos; at = sheet.find("\"verify.", at))
          sheet.replace(at, 8, "\"disc.");
        // The CD-Text files are compared as well; missing on both sides they count as equal.
        same = sheet == Slurp(image) && Slurp(cdtOf(back)) == Slurp(cdtOf(image));
        std::error_code ec;
        std::filesystem::remove(cdtOf(back), ec);
      }
      if (!same) failure = "Verify failed: " + which + " differs from the source disc";
    }
    std::error_code ec;
    // The read-back image is removed on both outcomes, so the next copy's verify starts afresh.
    std::filesystem::remove(back, ec);
    if (audio) std::filesystem::remove(binOf(back), ec);
    if (!failure.empty()) {
      c.host.LogLine(failure);
      return Failed(failure);
    }
    c.host.LogLine("Verify done: " + which + " equals the source disc");
    return std::nullopt;
  }

  TDriveSession& source_;
  TDriveSession& target_;
  TCopyParams p_;
  bool audio_ = false;
  uint64_t imageSectors_ = 0;
};

}  // namespace

std::unique_ptr<TJob> MakeCopyJob(TDriveSession& source, TDriveSession* target, TCopyParams params) {
  return std::make_unique<TCopyJob>(source, target, params);
}

}  // namespace qmk::jobs
