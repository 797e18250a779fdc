/*
 * Verifies an audio CD by reading it back and comparing each track with a WAV file. The job claims
 * the drive, checks that every file exists, decodes the files to WAV through the audio decoder,
 * then passes the WAV paths to VerifyAudioDisc. VerifyAudioDisc is also declared in the header, so
 * it can run without this job; it drives a TAudioVerifier over the disc, reports progress through
 * the context and turns the per-track verdicts into log lines and one failure text. WAV files that
 * the decoder made are deleted whether the verify passes, fails or is stopped.
 */
#include "jobs/audio_verify_job.h"

#include <filesystem>

#include "audio/cd/audio_verify.h"
#include "audio/decode/audio_decoder.h"
#include "audio/decode/device_cd_audio_drives.h"
#include "jobs/drive_engines.h"
#include "jobs/decode_host.h"
#include "jobs/job_common.h"
#include "jobs/texts.h"

namespace qmk::jobs {

namespace {

class TAudioVerifyJob : public TJob {
 public:
  TAudioVerifyJob(TDriveSession& drive, std::vector<std::string> files) : drive_(drive), files_(std::move(files)) {}
  TJobKind Kind() const override { return TJobKind::kVerify; }

  TJobResult Run(TJobContext& c) override {
    std::unique_ptr<TDriveSession::TClaim> claim;
    // The claim lives in `claim` until Run returns, so the drive stays held through decoding and
    // verifying; a non-empty result means the drive was not ready and ends the job.
    if (auto end = ClaimReadyDrive(drive_, c.host, claim)) return *end;
    for (const std::string& file : files_) {
      std::error_code ec;
      // All files are checked before anything is decoded, so one missing file fails the job before
      // any progress window opens.
      if (!std::filesystem::is_regular_file(file, ec)) return Failed("cannot read " + file);
    }
    c.host.ProgressOpen(TJobKind::kDecodeAudio, {});
    TDecodePhaseHost decodeHost(c);
    audio::TEnglishDecodeTexts texts;
    audio::TAudioDecoder decoder(decodeHost, texts);
    decoder.StartRun(files_, c.settings.Text("1.34"));
    std::vector<std::string> wavs, names, made;
    for (const audio::TDecodedSource& item : decoder.Decoded()) {
      // Only files the decoder created are deleted later; a source it could use as it was
      // (usedAsIs) is left alone.
      if (!item.usedAsIs && !item.wavPath.empty()) made.push_back(item.wavPath);
      wavs.push_back(item.wavPath);
      names.push_back(item.sourcePath);
    }
    std::string failure;
    bool aborted = c.stop.stop_requested();
    // Fewer decoded entries than files means wavs and names no longer line up with files_, so the
    // per-index check below is skipped; for example, 3 files with 2 decoded fail here.
    if (!aborted && wavs.size() != files_.size()) failure = "Some files could not be decoded";
    for (size_t i = 0; !aborted && failure.empty() && i < wavs.size(); ++i)
      if (wavs[i].empty()) failure = "cannot decode " + names[i];
    // VerifyAudioDisc sets `aborted` itself, so a stop during the read-back is seen below.
    if (!aborted && failure.empty()) failure = VerifyAudioDisc(c, drive_, wavs, names, &aborted);
    // Cleanup runs on every path that got past decoding, including a failure or a stop.
    for (const std::string& wav : made) {
      std::error_code ec;
      std::filesystem::remove(wav, ec);
    }
    c.host.ProgressClose();
    // A stop takes precedence over any failure text.
    if (aborted) return Cancelled();
    if (!failure.empty()) {
      c.host.LogLine(failure);
      return Failed(failure);
    }
    return Succeeded();
  }

 private:
  TDriveSession& drive_;
  std::vector<std::string> files_;
};

}  // namespace

std::string VerifyAudioDisc(TJobContext& c, TDriveSession& drive, const std::vector<std::string>& wavs,
                            const std::vector<std::string>& names, bool* aborted) {
  IJobHost& host = c.host;
  TProgressOptions options;
  options.verifyChecked = true;
  host.ProgressOpen(TJobKind::kVerify, options);
  // Clears the decode phase's counters; total stays 0 until the verifier reports its first
  // progress.
  c.progress.Update([&](TJobProgress& p) {
    p.kind = TJobKind::kVerify;
    p.phase = TJobPhase::kVerifying;
    p.unit = 1;
    p.done = 0;
    p.total = 0;
    p.currentFile = names.empty() ? std::string() : names.front();
  });
  host.LogLine("Verifying the audio CD: reading every track back");
  audio::TDeviceCdAudioDrives drives(drive.Engines().forge.Device());
  audio::TAudioVerifier verifier(drives, drive.SelectedIndex());
  verifier.AbortRequested = [&] { return c.stop.stop_requested(); };
  // `track` is 1-based; the shown file changes only when the track maps to a given file, so an
  // extra disc track keeps the previous name.
  verifier.OnProgress = [&](uint64_t done, uint64_t total, int track) {
    c.progress.Update([&](TJobProgress& p) {
      p.phase = TJobPhase::kVerifying;
      p.done = done;
      p.total = total;
      p.currentTrack = static_cast<uint32_t>(track);
      if (track >= 1 && static_cast<size_t>(track) <= names.size()) p.currentFile = names[static_cast<size_t>(track) - 1];
    });
  };
  const audio::TAudioCheck check = verifier.Verify(wavs);
  *aborted = check.aborted;
  if (check.aborted) return "Audio verify aborted";
  if (check.offsetFound) {
    // to_string already gives a negative value its "-", so only a positive offset gets a "+": 6
    // logs "+6", -30 logs "-30", 0 logs "0".
    host.LogLine("Drive read offset: " + std::string(check.offsetSamples > 0 ? "+" : "") +
                 std::to_string(check.offsetSamples) + " samples");
  } else {
    host.LogLine("Drive read offset: not found within +-" + std::to_string(audio::kMaxReadOffsetSamples) +
                 " samples");
  }
  for (const audio::TTrackCheck& t : check.tracks) {
    // A track number of 0 wraps to the largest size_t, fails the bounds test and falls back to the
    // track's WAV path.
    const size_t i = static_cast<size_t>(t.number) - 1;
    const std::string name = i < names.size() ? audio::SourceFileName(names[i]) : t.wavPath;
    host.LogLine("Track " + std::to_string(t.number) + " (" + name + "): " + t.Text());
  }
  if (check.discTracks != static_cast<int>(wavs.size()))
    host.LogLine("The disc holds " + std::to_string(check.discTracks) + " audio tracks, " +
                 std::to_string(wavs.size()) + " files were given");
  if (check.Ok()) {
    host.LogLine("Audio verify done: every track is exact");
    return {};
  }
  // The first track that is not exact supplies the returned text; if none is, the failure is
  // reported as the track-count mismatch.
  for (const audio::TTrackCheck& t : check.tracks) {
    if (t.verdict != audio::TTrackVerdict::kExact)
      return "Audio verify failed: track " + std::to_string(t.number) + " " + t.Text();
  }
  return "Audio verify failed: the disc holds " + std::to_string(check.discTracks) + " audio tracks, " +
         std::to_string(wavs.size()) + " files were given";
}

std::unique_ptr<TJob> MakeAudioVerifyJob(TDriveSession& drive, std::vector<std::string> files) {
  return std::make_unique<TAudioVerifyJob>(drive, std::move(files));
}

}  // namespace qmk::jobs
