// quillmark-cli audio [--tao] [--pause MS] [--speed X] [--overburn] FILE...
// The headless audio CD job: checks the disc and the room for the WAV files,
// decodes every file to a CD-quality WAV file, checks the medium, writes the
// tracks disc-at-once (or track-at-once) and removes the WAV files again.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/cd/cue_burner.h"
#include "audio/cd/wav_space.h"
#include "audio/decode/audio_decoder.h"
#include "audio/decode/ffmpeg_audio_source.h"
#include "cli/cli_command.h"
#include "cli/decode_host.h"
#include "cli/interrupt_scope.h"
#include "cli/progress_line.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "device/audio_transport.h"
#include "device/drive_claim.h"
#include "localization/language_text.h"
#include "localization/renderings.h"
#include "platform/program_folder.h"

namespace qmk::cli {

namespace {

namespace fs = std::filesystem;
using localization::GetLanguageText;
using localization::GetLanguageTextWithValues;

struct TAudioOptions {
  bool tao = false;
  bool taoGiven = false;
  int pauseMs = -1;  // -1: the configured pause
  double speed = 0;
  bool overburn = false;
  std::vector<std::string> files;
};

void Log(const std::string& text) {
  std::cout << text << "\n" << std::flush;
}

// The job's failure: the text on stderr, exit status 1.
int Fail(const std::string& text) {
  std::cerr << "quillmark-cli audio: " << text << "\n";
  return kExitFailed;
}


class TLanguageDecodeTexts : public audio::IDecodeTexts {
 public:
  std::string Text(audio::TDecodeText id, const std::string& file,
                   const std::string& error) const override {
    if (id == audio::TDecodeText::kFileConverted)
      return GetLanguageTextWithValues("12", "20", {"<#file>=" + file});
    return english_.Text(id, file, error);
  }

 private:
  audio::TEnglishDecodeTexts english_;
};

bool ParseOptions(const std::vector<std::string>& args, TAudioOptions& o, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    try {
      if (a == "--tao") {
        o.tao = o.taoGiven = true;
      } else if (a == "--overburn") {
        o.overburn = true;
      } else if (a == "--pause") {
        if (!value(v)) return *error = "--pause needs milliseconds", false;
        size_t used = 0;
        o.pauseMs = std::stoi(v, &used);
        if (used != v.size()) return *error = "--pause needs milliseconds", false;
        if (o.pauseMs < 0) o.pauseMs = 0;
      } else if (a == "--speed") {
        if (!value(v)) return *error = "--speed needs a factor", false;
        size_t used = 0;
        o.speed = std::stod(v, &used);
        if (used != v.size() || !(o.speed >= 0) || o.speed > 100)
          return *error = "--speed needs a factor", false;
      } else if (a == "--") {
        o.files.insert(o.files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
        break;
      } else if (!a.empty() && a[0] == '-') {
        return *error = "unknown option " + a, false;
      } else {
        o.files.push_back(a);
      }
    } catch (const std::exception&) {
      return *error = "bad value for " + a, false;
    }
  }
  if (o.files.empty()) return *error = "no audio files", false;
  return true;
}

// Selects the drive named by --drive (its letter), else the first CD writer.
bool SelectDrive(audio::TCueBurner& burner, const std::string& letter) {
  for (const std::string& entry : burner.DriveList()) {
    const size_t comma = entry.find(',');
    if (comma == std::string::npos || comma + 1 >= entry.size()) continue;
    const char driveLetter = entry[comma + 1];
    if (!letter.empty() && std::toupper(static_cast<unsigned char>(letter[0])) != driveLetter)
      continue;
    burner.SetDevice(entry);
    if (!burner.DeviceSelected()) continue;
    if (!letter.empty() || (burner.Capabilities() & audio::kCapCdRWrite)) return true;
  }
  return false;
}

struct TWriteResult {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  std::string error;
};

int RunAudio(const TGlobalOptions& global, const std::vector<std::string>& args) {
  TAudioOptions o;
  std::string usage;
  if (!ParseOptions(args, o, &usage)) return UsageError("audio", usage);

  config::TSettingsEnvironment env;
  env.programFolder = platform::ProgramFolder();
  config::TSettings settings(env);
  const std::string configPath = config::ConfigFilePath();
  config::TConfigTable table;
  config::LoadConfigFile(configPath, table);
  settings.Apply(table);

  // The drive and the disc.
  audio::TCueBurner burner;
  const bool internal =
      global.transportOrder == 1 || (global.transportOrder == 0 && global.aspiLibrary.empty());
  if (!burner.InitializeDevice(internal,
                               global.aspiLibrary.empty() ? nullptr : global.aspiLibrary.c_str()))
    return Fail("no ASPI transport");
  if (!SelectDrive(burner, global.driveLetter)) return Fail("no CD writer found");
  // One job per drive: another burn on it is refused before the disc is touched.
  device::TDriveClaim claim;
  std::string claimError;
  if (!claim.Acquire(audio::ASPIDriveIdentity(burner.Adapter(), burner.Target(), burner.Lun()), &claimError))
    return Fail(claimError);
  if (!burner.TestUnitReady(5000) && burner.GetDiscType() == audio::kDiscNone)
    return Fail(GetLanguageText("11", "66"));

  // Room for the WAV files.
  audio::QuietFfmpegLog();
  TCliDecodeHost host(ShowProgress(global), [](const std::string& text) { Log(text); });
  TLanguageDecodeTexts texts;
  audio::TAudioDecoder decoder(host, texts);
  std::vector<std::string> sources;
  double seconds = 0;
  for (const std::string& file : o.files) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
      std::cerr << "quillmark-cli audio: skipped " << file << " (no such file)\n";
      continue;
    }
    sources.push_back(file);
    const double d = decoder.GetAudioDuration(file);
    if (d > 0) seconds += d;
  }
  if (sources.empty()) return Fail(GetLanguageText("11", "54"));
  const uint64_t needed = audio::NeededWavBytes(seconds);
  const audio::TWavFolderChoice choice = audio::ChooseWavFolder(
      settings.Text("1.34"), needed, audio::LocalMountPoints(), audio::FreeBytesAt);
  if (!choice.found) return Fail(GetLanguageText("11", "37"));
  std::string wavFolder = choice.folder;
  if (choice.moved) {
    settings.SetText("1.34", wavFolder);
    settings.WriteTo(table);
    config::SaveConfigFile(configPath, table);
  }
  std::error_code ec;
  fs::create_directories(wavFolder, ec);
  audio::DeleteWavFiles(wavFolder, sources);

  // Capacity of the disc.
  const uint64_t capacity =
      burner.ReadTrackInformation(255) ? uint64_t(burner.TrackInfoFreeBlocks()) * 2352 : 0;
  if (needed > capacity) {
    Log(GetLanguageText("11", "34"));
    Log(GetLanguageTextWithValues("11", "35", localization::DurationValues(needed / 176400.0)));
    Log(GetLanguageTextWithValues("11", "36", localization::DurationValues(capacity / 176400.0)));
    if (!o.overburn) return Fail(GetLanguageText("11", "34"));
    Log(GetLanguageText("11", "76"));
  }

  // Decoding.
  Log(GetLanguageText("11", "99"));
  decoder.StartRun(sources, wavFolder);
  std::vector<std::string> wavs;
  for (const audio::TDecodedSource& item : decoder.Decoded())
    if (!item.wavPath.empty()) wavs.push_back(item.wavPath);
  auto cleanUp = [&] { audio::DeleteWavFiles(wavFolder, sources); };
  if (wavs.empty()) {
    cleanUp();
    return Fail(GetLanguageText("11", "54"));
  }

  // The medium.
  burner.WriteMethod = (o.taoGiven ? o.tao : settings.Int("1.33") != 0)
                           ? audio::TWriteMethod::wmTAO
                           : audio::TWriteMethod::wmDAO;
  burner.UnderrunProtection = true;
  burner.SetCacheSize(4194304);
  burner.ReadSpeed = 0;
  burner.SetWriteSpeed(static_cast<uint16_t>(std::lround(o.speed * 176.4)));
  const uint8_t discType = burner.GetDiscType();
  if (discType != audio::kDiscCdR && discType != audio::kDiscCdRw) {
    cleanUp();
    return Fail(GetLanguageText("11", "53"));
  }
  if (!burner.CanBurn()) {
    Log(GetLanguageText("11", "51"));
    if (burner.IsErasable()) Log(GetLanguageText("11", "52"));
    cleanUp();
    return Fail(GetLanguageText("11", "51"));
  }

  // Tracks.
  const int pauseMs = o.pauseMs >= 0 ? o.pauseMs : settings.AudioPauseMs();
  const uint32_t pregap = static_cast<uint32_t>(int64_t(pauseMs) * 75 / 1000);
  burner.ClearTracks();
  for (const std::string& wav : wavs) {
    if (!burner.AddTrackFile(wav, 0)) {
      cleanUp();
      return Fail(GetLanguageText("11", "46") + " (" + wav + ")");
    }
    burner.AddTrack(audio::ttAudio);
    burner.SetPregap(pregap);
    burner.AddIndexFrames(0);
  }

  // The write.
  TWriteResult result;
  burner.OnWriteDone = [&result](audio::TCueBurner*, const std::string& error) {
    std::lock_guard<std::mutex> guard(result.lock);
    result.error = error;
    result.done = true;
    result.cv.notify_all();
  };
  if (!burner.Burn()) {
    Log(GetLanguageText("11", "46"));
    std::string error;
    {
      std::lock_guard<std::mutex> guard(result.lock);
      error = result.error;
    }
    if (!error.empty()) Log(GetLanguageTextWithValues("11", "42", {"<#error>=" + error}));
    cleanUp();
    return Fail(error.empty() ? GetLanguageText("11", "46") : error);
  }
  Log(GetLanguageText("11", "47"));
  Log(GetLanguageTextWithValues("11", "48",
                                localization::DurationValues(burner.TotalBytes() / 176400.0)));
  Log(GetLanguageTextWithValues("11", "49", {"<#device>=" + burner.Identification()}));
  char speedText[16];
  std::snprintf(speedText, sizeof speedText, "%d",
                static_cast<int>(std::lround(burner.CurrentWriteSpeed() / 176.4)));
  Log(GetLanguageTextWithValues("11", "50",
                                {std::string("<#medium>=") + audio::DiscTypeName(discType),
                                 std::string("<#speed>=") + speedText}));

  TProgressLine progress(ShowProgress(global));
  {
    TInterruptScope interrupts;
    std::unique_lock<std::mutex> guard(result.lock);
    while (
        !result.cv.wait_for(guard, std::chrono::milliseconds(333), [&] { return result.done; })) {
      if (interrupts.Take()) burner.Abort();
      progress.Update(burner.BytesSent() / 2048, burner.TotalBytes() / 2048,
                      burner.CacheFillPercent());
    }
  }
  progress.Finish();
  burner.WaitForBurn();
  cleanUp();

  if (!result.error.empty()) {
    Log(GetLanguageTextWithValues("11", "56", {"<#error>=" + result.error}));
    return Fail(result.error);
  }
  settings.SetInt("1.29", settings.Int("1.29") + 1);
  settings.SetInt("0.6", settings.Int("0.6") + 1);
  settings.SetInt("0.14", 1);
  config::TConfigTable fresh;
  config::LoadConfigFile(configPath, fresh);
  settings.WriteTo(fresh);
  config::SaveConfigFile(configPath, fresh);
  Log(GetLanguageText("11", "57"));
  return kExitOk;
}

const TCliCommandRegistrar kRegistrar{TCliCommand{
    "audio",
    "audio [--tao] [--pause MS] [--speed X] [--overburn] FILE...\n"
    "                               audio CD from audio files, disc-at-once unless --tao",
    RunAudio}};

}  // namespace

}  // namespace qmk::cli
