// The audio CD job and the decode job.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "audio/cd/cd_text.h"
#include "audio/cd/cue_burner.h"
#include "audio/cd/wav_space.h"
#include "audio/decode/audio_decoder.h"
#include "audio/decode/device_cd_audio_drives.h"
#include "audio/decode/wav_header.h"
#include "compilation/compilation.h"
#include "jobs/apply_settings.h"
#include "jobs/audio_cd_text.h"
#include "jobs/audio_job_checks.h"
#include "jobs/audio_verify_job.h"
#include "jobs/audio_jobs.h"
#include "jobs/drive_engines.h"
#include "jobs/job_common.h"
#include "jobs/scratch_folder.h"
#include "jobs/texts.h"
#include "localization/renderings.h"

namespace qmk::jobs {
namespace {

namespace fs = std::filesystem;
using config::TConfirmation;

// 44100 samples times 2 channels times 2 bytes gives 176400 bytes per second of CD audio; byte
// counts are divided by it to give durations.
constexpr double kCdBytesPerSecond = 176400.0;

class TJobDecodeTexts : public audio::IDecodeTexts {
 public:
  // Only the converted-file message comes from the job's localized texts; every other message uses
  // the English decoder texts.
  std::string Text(audio::TDecodeText id, const std::string& file, const std::string& error) const override {
    if (id == audio::TDecodeText::kFileConverted) return jobs::Text(kFileConverted, {"<#file>=" + file});
    return english_.Text(id, file, error);
  }

 private:
  audio::TEnglishDecodeTexts english_;
};

// The decoder's view of the job: the stop request, the progress board, the
// host's log.
class TJobDecodeHost : public audio::IDecodeHost {
 public:
  // The total is 100 units per source, so 3 sources give 300. SetSourceCount runs after unusable
  // files are dropped, so the total covers only the files actually decoded.
  TJobDecodeHost(TJobContext& context, size_t sources) : c_(context), sources_(sources) {}
  void SetSourceCount(size_t sources) { sources_ = sources; }
  bool AbortRequested() override { return c_.stop.stop_requested(); }
  void ShowProgress(const audio::TDecodeProgress& progress) override {
    c_.progress.Update([&](TJobProgress& p) {
      p.phase = TJobPhase::kDecoding;
      p.unit = 1;
      p.total = 100 * sources_;
      // Several files decode at once: the bar is the whole run's part done.
      p.done = progress.runDone;
      p.currentFile = progress.trackName;
    });
  }
  void LogLine(const std::string& text) override { c_.host.LogLine(text); }
  void ConversionAborted() override {}
  void StartAudioWrite() override {}

 private:
  TJobContext& c_;
  size_t sources_;
};

// Folders are walked depth first. Any non-audio file sets anyOther, which later triggers the
// not-all-audio confirmation.
void CollectAudio(const compilation::TQueueNode& node, std::vector<std::string>& sources, bool& anyOther) {
  for (const auto& child : node.children) {
    if (child->IsFolder()) {
      CollectAudio(*child, sources, anyOther);
    } else if (child->item.IsAudio) {
      sources.push_back(child->item.Path);
    } else {
      anyOther = true;
    }
  }
}

// Deletes the WAV files this job wrote, whatever way the job ends; a source
// that already was a CD-quality WAV file is never among them.
class TWavCleanUp {
 public:
  // Errors from removing a file are discarded through the error_code, so cleanup never throws
  // during unwinding.
  ~TWavCleanUp() {
    std::error_code ec;
    for (const std::string& path : created_) fs::remove(path, ec);
  }
  void Add(const std::string& path) { created_.push_back(path); }

 private:
  std::vector<std::string> created_;
};

std::vector<uint32_t> ImagePauses(const TImageLayout& image) {
  std::vector<uint32_t> pauses;
  for (const TImageTrack& t : image.tracks) pauses.push_back(t.pauseFrames);
  return pauses;
}

audio::TCdTextAlbum ImageCdText(const TImageLayout& image) {
  audio::TCdTextAlbum album;
  album.title = image.title;
  album.performer = image.performer;
  album.songwriter = image.songwriter;
  album.upcEan = image.catalog;
  for (const TImageTrack& t : image.tracks) album.tracks.push_back({t.title, t.performer, t.songwriter, t.isrc});
  return album;
}

class TAudioJob : public TJob {
 public:
  TAudioJob(TDriveSession& drive, TAudioJobParams params) : drive_(drive), p_(std::move(params)) {}
  TJobKind Kind() const override { return TJobKind::kDecodeAudio; }

  // Runs in order: claim the drive, collect and time the sources, refuse unusable ones, check the
  // track limit, choose the WAV folder, confirm, check the disc and its room, decode, then Write.
  TJobResult Run(TJobContext& c) override {
    IJobHost& host = c.host;
    config::TSettings& settings = c.settings;
    std::unique_ptr<TDriveSession::TClaim> claim;
    // An engaged result from ClaimReadyDrive ends the job. The claim is held until Run returns,
    // which covers Write too.
    if (auto end = ClaimReadyDrive(drive_, host, claim, c.stop)) return *end;
    TDriveEngines& e = drive_.Engines();

    // The sources and their playing time.
    TJobDecodeTexts texts;
    std::vector<std::string> candidates, sources, unusable;
    bool anyOther = false;
    if (p_.tree) {
      CollectAudio(*p_.tree, candidates, anyOther);
    } else {
      candidates = p_.files;
    }
    TJobDecodeHost decodeHost(c, candidates.size());
    audio::TAudioDecoder decoder(decodeHost, texts);
    double seconds = 0;
    std::vector<double> trackSeconds;
    // A source without playing time (gone, empty, not audio whatever its
    // name says) would be a track missing from the disc.
    for (const std::string& source : candidates) {
      std::error_code ec;
      // Anything that is not a regular file gets -1 without the decoder being asked, and so counts
      // as unusable.
      const double d = fs::is_regular_file(source, ec) ? decoder.GetAudioDuration(source) : -1;
      if (d > 0) {
        sources.push_back(source);
        seconds += d;
        trackSeconds.push_back(d);
      } else {
        unusable.push_back(source);
      }
    }
    decodeHost.SetSourceCount(sources.size());
    // A non-empty text means the user declined to burn the remaining files.
    if (std::string refused = RefuseUnusableSources(host, unusable); !refused.empty()) return Failed(refused);
    if (sources.size() > kMaxAudioTracks) {
      const std::string error = Text(kTooManyAudioTracks, {"<#count>=" + std::to_string(sources.size())});
      host.LogLine(error);
      return Failed(error);
    }
    const uint64_t needed = audio::NeededWavBytes(seconds);
    // No WAV folder set: a private one for this job instead of the process's
    // current folder, where the user's own files are.
    TScratchFolder scratch;
    std::string configuredFolder = settings.Text("1.34");
    // Only spaces and tabs, or nothing at all, count as unset. The scratch object lives until Run
    // returns, past decoding and writing.
    if (configuredFolder.find_first_not_of(" \t") == std::string::npos) {
      if (!scratch.Create("quillmark-wav-")) return Failed(Text(kNoWavSpace));
      configuredFolder = scratch.Path() + "/";
    }
    const audio::TWavFolderChoice choice =
        audio::ChooseWavFolder(configuredFolder, needed, audio::LocalMountPoints(), audio::FreeBytesAt);
    if (!choice.found) {
      host.LogLine(Text(kNoWavSpace));
      host.ShowMessage(Text(kNoWavSpace));
      host.LogHelpLink("insufficenttemporarywavspace", THelpCategory::kAudio);
      return Failed(Text(kNoWavSpace));
    }
    const std::string wavFolder = choice.folder;
    // When ChooseWavFolder picked a different folder, that choice is saved to the settings for
    // later jobs.
    if (choice.moved) settings.SetText("1.34", wavFolder);

    const uint32_t nodes =
        p_.tree ? compilation::TotalsBelow(*p_.tree).Nodes() : static_cast<uint32_t>(sources.size());
    if (p_.askConfirmations) {
      if (anyOther && !localization::Confirm(settings, TConfirmation::NotAllAudioFiles, host)) return Cancelled();
      std::vector<std::string> values = localization::DurationValues(needed / kCdBytesPerSecond);
      values.push_back("<#filesdirectories>=" + std::to_string(nodes));
      if (!localization::Confirm(settings, TConfirmation::BurnAudio, host, values)) return Cancelled();
    }
    // Sources can be empty here when every candidate was unusable and the user still chose to go
    // on.
    if (sources.empty()) {
      host.LogLine(Text(kNoAudioFiles));
      return Failed(Text(kNoAudioFiles));
    }

    // The blank-disc check runs only when the audio engine is ready; otherwise Write fails later
    // with its own text.
    if (e.audioReady) {
      const std::string problem =
          AudioDiscProblem(e.burner, p_.trackAtOnce.value_or(settings.Int("1.33") != 0));
      if (!problem.empty()) {
        host.LogLine(problem);
        return Failed(problem);
      }
    }
    // Room on the disc: the pauses and the padding of short tracks take room
    // too, so a pause that cannot fit is refused before decoding.
    const int pauseMs = std::max(0, p_.pauseMs.value_or(settings.AudioPauseMs()));
    const uint64_t discBytes =
        audio::NeededDiscBytes(trackSeconds, p_.image ? ImagePauses(*p_.image)
                                                      : TrackPauseFrames(TrackEditsFor(p_.tree.get(), sources), pauseMs));
    // Capacity uses 2352 bytes per audio sector: 300000 free blocks give 705600000 bytes, about
    // 4000 seconds at 176400 bytes per second.
    const uint64_t capacity = uint64_t(e.forge.GetFreeBlocks()) * 2352;
    if (discBytes > capacity) {
      const std::string lines[] = {
          Text(kNotEnoughAudioSpace),
          Text(kAudioDuration, localization::DurationValues(discBytes / kCdBytesPerSecond)),
          Text(kAudioFree, localization::DurationValues(capacity / kCdBytesPerSecond))};
      for (const std::string& line : lines) host.LogLine(line);
      // A given overburn value answers without a prompt. Only a No from the prompt ejects the
      // disc.
      const bool overburn = p_.overburn.has_value()
                                ? *p_.overburn
                                : host.AskYesNo(lines[0] + "\r" + lines[1] + "\r" + lines[2] + Text(kOverburnWarning));
      if (!overburn) {
        if (!p_.overburn.has_value()) drive_.Eject();
        return Failed(lines[0]);
      }
      host.LogLine(Text(kOverburnActive));
    }

    // Decoding.
    TWavCleanUp cleanUp;
    host.ProgressOpen(TJobKind::kDecodeAudio, {});
    host.LogLine(Text(kAudioConversion));
    decoder.StartRun(sources, wavFolder);
    std::vector<std::string> wavs, wavSources, undecoded;
    for (const audio::TDecodedSource& item : decoder.Decoded()) {
      if (item.wavPath.empty()) {
        undecoded.push_back(item.sourcePath);
        continue;
      }
      wavs.push_back(item.wavPath);
      wavSources.push_back(item.sourcePath);
      // Sources used as they stand are never added, so the user's own WAV files are never deleted.
      if (!item.usedAsIs) cleanUp.Add(item.wavPath);
    }
    if (c.stop.stop_requested()) {
      host.ProgressClose();
      host.SetStatusText(Text(kStatusConvertDone));
      return Cancelled();
    }
    // Sources that fail to decode get the same prompt as those refused earlier.
    if (std::string refused = RefuseUnusableSources(host, undecoded); !refused.empty()) {
      host.ProgressClose();
      return Failed(refused);
    }
    return Write(c, wavs, wavSources);
  }

 private:
  TJobResult Write(TJobContext& c, const std::vector<std::string>& wavs,
                   const std::vector<std::string>& wavSources) {
    IJobHost& host = c.host;
    config::TSettings& settings = c.settings;
    TDriveEngines& e = drive_.Engines();
    audio::TCueBurner& burner = e.burner;
    // Logs the text, closes the progress and fails the job with it.
    auto end = [&](const std::string& text) {
      host.LogLine(text);
      host.ProgressClose();
      return Failed(text);
    };
    if (wavs.empty()) return end(Text(kNoAudioFiles));
    if (!e.audioReady) return end("No CD writer found");
    const TAppliedDrive applied = ApplyDataBurnerSettings(settings, e.forge, true);
    (void)applied;
    ApplyAudioBurnerSettings(settings, burner, p_.trackAtOnce, p_.speedFactor);
    // The speed this burn gets, for the log line below: the writer sets it
    // again, but only once it runs, after that line.
    burner.SetCDSpeed(burner.ReadSpeed, burner.WriteSpeed());
    burner.ReadCapabilities();
    burner.CDTitle = AudioDiscTitle(settings, p_.filesAdded, p_.foldersAdded);
    burner.CDSongWriter = settings.Text("1.30");
    burner.CDPerformer = settings.Text("1.31");
    burner.CDCatalog = settings.Text("1.32");
    const uint8_t discType = burner.GetDiscType();
    // Only CD-R and CD-RW take an audio burn; any other medium fails here before tracks are added.
    if (discType != audio::kDiscCdR && discType != audio::kDiscCdRw) return end(Text(kWrongAudioMedium));
    if (!burner.CanBurn()) {
      host.LogLine(Text(kNotWritable));
      if (burner.IsErasable()) host.LogLine(Text(kErasable));
      host.ProgressClose();
      return Failed(Text(kNotWritable));
    }
    const int pauseMs = std::max(0, p_.pauseMs.value_or(settings.AudioPauseMs()));
    const std::vector<compilation::TTrackEdit> edits = TrackEditsFor(p_.tree.get(), wavSources);
    // Pauses built from edits have one entry per WAV, so only an image's track list can come up
    // short.
    const std::vector<uint32_t> pauses = p_.image ? ImagePauses(*p_.image) : TrackPauseFrames(edits, pauseMs);
    if (pauses.size() < wavs.size()) return end("The image's track list does not match its files");
    burner.ClearTracks();
    for (size_t track = 0; track < wavs.size(); ++track) {
      const std::string& wav = wavs[track];
      if (!burner.AddTrackFile(wav, 0)) return end(Text(kUnableBurnAudio) + " (" + wav + ")");
      // back() is the file just added; a positive paddedFrames value means silence was added to
      // that short track.
      if (burner.Files().back().paddedFrames > 0)
        host.LogLine("Track shorter than 4 seconds padded with silence: " + wavSources[track]);
      burner.AddTrack(audio::ttAudio);
      // A pause set for the track itself stands before the one for all.
      burner.SetPregap(pauses[track]);
      burner.AddIndexFrames(0);
    }
    if (p_.image && !p_.image->cdTextPacks.empty()) {
      const std::string& bytes = p_.image->cdTextPacks;
      // Raw pack bytes are split into fixed-size packs; integer division drops any trailing
      // partial pack.
      burner.CdTextPacks.assign(bytes.size() / audio::kCdTextPackBytes, audio::TCdTextPack{});
      for (size_t i = 0; i < burner.CdTextPacks.size(); ++i)
        std::memcpy(burner.CdTextPacks[i].data(), bytes.data() + i * audio::kCdTextPackBytes, audio::kCdTextPackBytes);
    } else if (p_.image) {
      PrepareCdText(host, burner, ImageCdText(*p_.image));
    } else {
      PrepareCdText(host, burner, wavSources, edits);
    }

    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::string writeError;
    // The callback can run on the burner's thread, so the text and the flag are written under the
    // lock and waiters are woken.
    burner.OnWriteDone = [&](audio::TCueBurner*, const std::string& text) {
      std::lock_guard<std::mutex> guard(lock);
      writeError = text;
      done = true;
      cv.notify_all();
    };
    // The callback may already have run during a failed Burn, so writeError is read under the lock
    // for the start error.
    if (!burner.Burn()) {
      // The callback is cleared so it never touches these locals after the function returns.
      burner.OnWriteDone = nullptr;
      std::string startError;
      {
        std::lock_guard<std::mutex> guard(lock);
        startError = writeError;
      }
      host.LogLine(Text(kUnableBurnAudio));
      if (!startError.empty()) host.LogLine(Text(kErrorLine, {"<#error>=" + startError}));
      host.ProgressClose();
      return Failed(startError.empty() ? Text(kUnableBurnAudio) : startError);
    }
    TProgressOptions options;
    options.ejectChecked = p_.eject.value_or(settings.Bool("1.7"));
    host.ProgressOpen(TJobKind::kWriteAudio, options);
    host.SetStatusText(Text(kStatusAudioWriting));
    host.LogLine(Text(kAudioAdded));
    host.LogLine(Text(kStartingAudioDuration, localization::DurationValues(burner.TotalBytes() / kCdBytesPerSecond)));
    host.LogLine(Text(kStartingAudioDevice, {"<#device>=" + burner.Identification()}));
    host.LogLine(Text(kStartingAudioMedium,
                      {std::string("<#medium>=") + audio::DiscTypeName(discType),
                       "<#speed>=" + std::to_string(SpeedFactor(burner.CurrentWriteSpeed(), engine::kMediumCdR))}));
    bool abortSent = false;
    {
      std::unique_lock<std::mutex> guard(lock);
      // wait_for returns false on each 250 ms timeout while done is false. Each timeout checks for
      // a stop, sending Abort only once, and refreshes the progress.
      while (!cv.wait_for(guard, std::chrono::milliseconds(250), [&] { return done; })) {
        if (!abortSent && c.stop.stop_requested()) {
          burner.Abort();
          abortSent = true;
        }
        c.progress.Update([&](TJobProgress& p) {
          p.kind = TJobKind::kWriteAudio;
          p.phase = TJobPhase::kWriting;
          p.unit = 1;
          p.done = burner.BytesSent();
          p.total = burner.TotalBytes();
          p.cachePercent = burner.CacheFillPercent();
          // The drive's fill from its last buffer report; the two values are
          // read apart, so the free part is held within the size.
          const uint32_t bufferSize = burner.DeviceBufferSize();
          // With a size of 1000 and a free value of 1200 read later, the clamp gives 0% instead of
          // an unsigned wrap. -1 means no buffer size is known.
          const uint32_t bufferFree = std::min(burner.DeviceFreeBufferSize(), bufferSize);
          p.driveBufferPercent =
              bufferSize ? static_cast<int>(uint64_t{bufferSize - bufferFree} * 100 / bufferSize)
                         : -1;
          // The track the drive is being sent, not the one the cache reads ahead.
          audio::TTrackAt track = audio::TrackAtByte(burner.Cue(), p.done);
          p.currentFile = std::move(track.file);
          p.currentTrack = track.number;
          p.oneXKBs = OneXSpeed(engine::kMediumCdR);
        });
      }
    }
    // Waits for the burner to finish after the callback, so the locals the callback captured
    // outlive it.
    burner.WaitForBurn();
    burner.OnWriteDone = nullptr;

    if (!writeError.empty()) {
      host.ProgressClose();
      host.LogLine(Text(kAudioBurnDoneWithError, {"<#error>=" + writeError}));
      host.LogHelpLink(writeError, THelpCategory::kAudio);
      host.SetStatusText(Text(kStatusAudioFailed));
      return Failed(writeError);
    }
    CountUp(settings, "1.29");
    CountUp(settings, "0.6");
    settings.SetInt("0.14", 1);
    // The eject and shutdown choices are read before the progress window closes.
    const TProgressChoices choices = ReadChoices(host, std::nullopt, p_.eject);
    host.ProgressClose();
    host.LogLine(Text(kAudioBurnDone));
    host.SetStatusText(Text(kStatusAudioDone));
    // Ejection waits until after verification, which reads the disc in the drive. A failed
    // verification still ejects when the user asked for it.
    if (p_.verify.value_or(settings.Bool("1.60"))) {
      bool aborted = false;
      const std::string failure = VerifyAudioDisc(c, drive_, wavs, wavSources, &aborted);
      host.ProgressClose();
      if (aborted) return Cancelled();
      host.SetStatusText(Text(failure.empty() ? kStatusVerifyDone : kStatusVerifyFailed));
      if (!failure.empty()) {
        host.LogLine(failure);
        if (choices.eject) drive_.Eject();
        return Failed(failure);
      }
    }
    if (choices.eject) drive_.Eject();
    TJobResult result = Succeeded();
    result.shutDown = choices.shutDown;
    return result;
  }

  TDriveSession& drive_;
  TAudioJobParams p_;
};

class TDecodeJob : public TJob {
 public:
  TDecodeJob(TDriveSession* drive, TDecodeParams params) : drive_(drive), p_(std::move(params)) {}
  TJobKind Kind() const override { return TJobKind::kDecodeAudio; }

  // Creates the output folder first. The drive is claimed only when a CD track path is among the
  // inputs and a session is given; when the claim fails, the error is logged and decoding runs
  // without drive access.
  TJobResult Run(TJobContext& c) override {
    std::error_code ec;
    fs::create_directories(p_.outFolder, ec);
    if (!fs::is_directory(p_.outFolder, ec)) return Failed("cannot create " + p_.outFolder);
    std::unique_ptr<TDriveSession::TClaim> claim;
    std::unique_ptr<audio::TDeviceCdAudioDrives> cdDrives;
    const bool anyTrack = std::any_of(p_.files.begin(), p_.files.end(), audio::IsCdTrackPath);
    if (anyTrack && drive_) {
      std::string error;
      claim = ClaimDrive(*drive_, error);
      if (claim) {
        cdDrives = std::make_unique<audio::TDeviceCdAudioDrives>(drive_->Engines().forge.Device());
      } else {
        c.host.LogLine(error);
      }
    }
    TJobDecodeTexts texts;
    TJobDecodeHost host(c, p_.files.size());
    audio::TAudioDecoder decoder(host, texts, cdDrives.get());
    decoder.StartRun(p_.files, p_.outFolder);
    bool anyFailed = false;
    for (const audio::TDecodedSource& item : decoder.Decoded()) {
      TDecodedFile file;
      file.source = item.sourcePath;
      file.wavPath = item.wavPath;
      fs::path sourceFolder = fs::path(item.sourcePath).parent_path();
      if (sourceFolder.empty()) sourceFolder = ".";
      // When the folder comparison itself fails, ec is set, equivalent returns false, and a copy
      // is made.
      if (item.usedAsIs && !file.wavPath.empty() && !fs::equivalent(sourceFolder, p_.outFolder, ec)) {
        // The burn takes such a file where it is; here the output folder gets
        // a copy so that it holds one WAV file per input.
        const std::string copy = decoder.WavPathFor(item.sourcePath);
        // Never over a file that is there already (the name is a new one).
        fs::copy_file(item.sourcePath, copy, fs::copy_options::none, ec);
        if (ec) {
          c.host.LogLine("cannot copy " + item.sourcePath + " to " + copy + ": " + ec.message());
          file.wavPath.clear();
        } else {
          file.wavPath = copy;
        }
      }
      if (!file.wavPath.empty()) {
        const auto size = fs::file_size(file.wavPath, ec);
        // Duration is the data after the WAV header divided by the CD rate: 17640000 data bytes
        // give 100 seconds. The size check keeps the subtraction from wrapping.
        if (!ec && size >= audio::kWavHeaderSize)
          file.seconds = static_cast<double>(size - audio::kWavHeaderSize) / audio::kCdBytesPerSecond;
      }
      const bool failed = file.wavPath.empty() || item.result.outcome != audio::TDecodeOutcome::kConverted;
      anyFailed = anyFailed || failed;
      // onFile is called for every item, failed ones included, in decoder order.
      if (p_.onFile) p_.onFile(file);
    }
    // A stop is checked only after every decoded item has been reported.
    if (c.stop.stop_requested()) return Cancelled();
    return anyFailed ? Failed("Some files could not be decoded") : Succeeded();
  }

 private:
  TDriveSession* drive_;
  TDecodeParams p_;
};

}  // namespace

std::unique_ptr<TJob> MakeAudioJob(TDriveSession& drive, TAudioJobParams params) {
  return std::make_unique<TAudioJob>(drive, std::move(params));
}

std::unique_ptr<TJob> MakeDecodeJob(TDriveSession* drive, TDecodeParams params) {
  return std::make_unique<TDecodeJob>(drive, std::move(params));
}

}  // namespace qmk::jobs
