// burn, burn-iso and erase: the data disc jobs without windows.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>

#include "cli/data_job.h"
#include "cli/image_options.h"
#include "cli/compilation_source.h"
#include "compilation/hand_over.h"
#include "device/medium_names.h"
#include "localization/volume_name.h"
#include "platform/text_codec.h"

namespace qmk::cli {
namespace {

std::string Megabytes(double megabytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", megabytes);
  // Thousands separators as "#,##0.00" writes them.
  const std::string plain = text;
  const size_t integerDigits = plain.find('.');
  std::string out;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (i > 0 && i < integerDigits && (integerDigits - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  return out;
}

bool ParseSpeed(const std::string& text, double& speed) {
  char* end = nullptr;
  speed = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && speed >= 0 && speed <= 100;
}

// Starts the write with `start` once its completion handler is set, and waits
// for it; returns the error text ("" on success). *started tells whether it
// ran at all.
std::string RunWrite(TDataJob& job, const std::function<bool()>& start, bool* started) {
  std::atomic<bool> done{false};
  std::string error;
  job.Forge().OnWriteDone = [&](engine::TDiscForgePro* forge, uint8_t, bool failed) {
    if (failed) {
      error = forge->LastErrorText();
      if (error.empty()) error = "Hardware Error 0";
    }
    done = true;
  };
  *started = start();
  if (!*started) return "not started";
  job.Wait(done);
  return error;
}

// Verifies the written files; true when every file matched.
bool RunVerify(TDataJob& job, uint32_t files, uint32_t folders) {
  engine::TDiscForgePro& forge = job.Forge();
  std::atomic<bool> done{false};
  bool failed = false;
  const std::vector<std::string> counts = {"<#files>=" + std::to_string(files),
                                           "<#directories>=" + std::to_string(folders)};
  forge.OnVerifyDone = [&](engine::TDiscForgePro* f, uint8_t, int32_t fileId, bool fileFailed) {
    if (fileId >= 0) {
      if (fileFailed) {
        job.Log(job.Text("11", "27",
                         {"<#filename>=" + platform::Utf16ToUtf8(f->FileSourcePath(static_cast<uint32_t>(fileId))),
                          "<#mediumfilename>=" + platform::Utf16ToUtf8(f->FileLongName(static_cast<uint32_t>(fileId)))}));
      }
      return;
    }
    failed = fileFailed;
    done = true;
  };
  job.Log(job.Text("11", "30", counts));
  forge.VerifyDisc();
  job.Wait(done, true);
  const bool aborted = forge.LastError() == engine::kErrorAborted;
  if (!aborted) job.Log(job.Text("11", failed ? "29" : "28", counts));
  return !failed && !aborted;
}

int RunBurn(const TGlobalOptions& global, const std::vector<std::string>& args) {
  TImageOptions options;
  bool verify = false, finalize = false, eject = false, overburn = false, testWrite = false;
  int importSession = -1;
  double speed = 0;
  std::vector<std::string> paths;
  std::string project;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    int used = ParseImageOption(args, i, options, error);
    if (used < 0) return UsageError("burn", error);
    if (used > 0) {
      i += static_cast<size_t>(used) - 1;
    } else if (a == "--verify") {
      verify = true;
    } else if (a == "--finalize") {
      finalize = true;
    } else if (a == "--eject") {
      eject = true;
    } else if (a == "--overburn") {
      overburn = true;
    } else if (a == "--test-write") {
      testWrite = true;
    } else if (a == "--project") {
      if (i + 1 >= args.size()) return UsageError("burn", "--project needs a file name");
      project = args[++i];
    } else if (a == "--import-session" || a == "--speed") {
      if (i + 1 >= args.size()) return UsageError("burn", a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--speed") {
        if (!ParseSpeed(v, speed)) return UsageError("burn", "--speed needs a factor such as 8 or 0 (maximum)");
      } else {
        char* end = nullptr;
        long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || n < 0 || n > 255) return UsageError("burn", "--import-session needs 0-255");
        importSession = static_cast<int>(n);
      }
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("burn", "unknown option " + a);
    } else {
      paths.push_back(a);
    }
  }
  if (paths.empty() && project.empty()) return UsageError("burn", "nothing to burn");
  if (!paths.empty() && !project.empty()) return UsageError("burn", "give either PATHs or --project");

  TDataJob job(global);
  job.LoadSettings();
  if (!job.OpenDrive("burn")) return kExitFailed;
  if (!job.ClaimDrive("burn")) return kExitFailed;
  engine::TDiscForgePro& forge = job.Forge();
  if (!job.DiscReady()) {
    std::cerr << job.NotReadyText() << "\n";
    return kExitFailed;
  }
  const uint8_t medium = forge.GetMediumType();

  TCliCompilation source([&](const std::string& line) { job.Log(line); });
  if (!source.Load(paths, project)) return kExitFailed;
  compilation::TCompilation& tree = source.Tree();
  if (tree.Empty()) {
    job.Log(job.Text("11", "5"));
    return kExitFailed;
  }
  const compilation::TTotals totals = tree.Totals();

  forge.Clear();
  forge.SetTestWrite(testWrite);
  forge.SetFinalizeDisc(finalize);
  // The imported tree's files are replaced by newer ones of the same name.
  forge.SetReplaceFile(true);
  job.ApplySpeed(speed, medium);
  TImageOptions applied = options;
  if (applied.volumeId.empty()) applied.volumeId = source.ProjectVolumeName();
  if (applied.volumeId.empty()) {
    applied.volumeId = localization::ExpandVolumeName(job.Settings().Text("1.13"), localization::TVolumeKind::Data,
                                                      job.Settings(), tree.filesAdded, tree.foldersAdded);
  }
  ApplyImageOptions(applied, forge);
  job.Log(job.Text("11", "6", {"<#filesdirectories>=" + std::to_string(totals.files + totals.folders)}));
  std::string failedPath;
  if (!compilation::HandOverToEngine(tree.Root(), forge, failedPath)) {
    job.Log(job.Text("11", "42", {"<#error>=Error opening file \\" + failedPath + "\\"}));
    std::cerr << "Error opening file \\" << failedPath << "\\\n";
    return kExitFailed;
  }
  job.Log(job.Text("11", "7"));
  if (importSession >= 0 && forge.ImportSession(static_cast<uint8_t>(importSession), "\\") == 0) {
    const std::string error = forge.LastErrorText();
    job.Log(job.Text("11", "42", {"<#error>=" + error}));
    std::cerr << error << "\n";
    return kExitFailed;
  }
  forge.ComputeLayout();
  if (!job.MediumWritable(medium)) return kExitFailed;
  const uint32_t freeBlocks = forge.GetFreeBlocks();
  if (freeBlocks < forge.ImageSectors()) {
    job.Log(job.Text("11", "23"));
    if (forge.IsMediumErasable()) job.Log(job.Text("11", "52"));
    job.Log(job.Text("11", "24", {"<#size>=" + Megabytes(forge.ImageSectors() / 512.0)}));
    job.Log(job.Text("11", "25", {"<#size>=" + Megabytes(freeBlocks * 2048.0 / 1048576.0)}));
    if (!overburn) {
      std::cerr << job.Text("11", "23") << "\n";
      return kExitFailed;
    }
    job.Log(job.Text("11", "76"));
  }
  job.Log(job.Text("11", "8"));
  job.Log(job.Text("11", "9", {"<#size>=" + Megabytes(forge.ImageSectors() / 512.0)}));
  const char* name = forge.GetDeviceName(forge.Device().SelectedIndex());
  job.Log(job.Text("11", "10", {"<#device>=" + std::string(name ? name : "")}));
  job.Log(job.Text("11", "26", {std::string("<#medium>=") + device::MediumName(medium), "<#speed>=" + job.SpeedFactor(medium)}));

  bool started = false;
  std::string error = RunWrite(job, [&] { return forge.WriteDisc(); }, &started);
  if (!started) {
    job.Log(job.Text("11", "45"));
    error = forge.LastErrorText();
    if (!error.empty()) job.Log(job.Text("11", "42", {"<#error>=" + error}));
    std::cerr << error << "\n";
    return kExitFailed;
  }
  if (!error.empty()) {
    job.Log(job.Text("11", "17", {"<#error>=" + error}));
    std::cerr << error << "\n";
    return kExitFailed;
  }
  job.CountUp({"1.14", "0.5"});
  job.Log(job.Text("11", "18"));
  bool ok = true;
  if (verify) ok = RunVerify(job, totals.files, totals.folders);
  if (eject) forge.EjectMedium();
  return ok ? kExitOk : kExitFailed;
}

int RunBurnIso(const TGlobalOptions& global, const std::vector<std::string>& args) {
  std::string image;
  double speed = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--speed") {
      if (i + 1 >= args.size() || !ParseSpeed(args[i + 1], speed)) return UsageError("burn-iso", "--speed needs a factor");
      ++i;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return UsageError("burn-iso", "unknown option " + args[i]);
    } else if (image.empty()) {
      image = args[i];
    } else {
      return UsageError("burn-iso", "one image at a time");
    }
  }
  if (image.empty()) return UsageError("burn-iso", "no image file");
  TDataJob job(global);
  job.LoadSettings();
  if (!job.OpenDrive("burn-iso")) return kExitFailed;
  if (!job.ClaimDrive("burn-iso")) return kExitFailed;
  engine::TDiscForgePro& forge = job.Forge();
  if (!job.DiscReady()) {
    std::cerr << job.NotReadyText() << "\n";
    return kExitFailed;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(image, ec)) {
    std::cerr << "Error opening file \\" << image << "\\\n";
    return kExitFailed;
  }
  const uint8_t medium = forge.GetMediumType();
  if (!job.MediumWritable(medium)) return kExitFailed;
  const uint64_t sectors = (std::filesystem::file_size(image, ec) + 2047) / 2048;
  if (forge.GetFreeBlocks() < sectors) {
    job.Log(job.Text("11", "23"));
    std::cerr << job.Text("11", "23") << "\n";
    return kExitFailed;
  }
  job.Log(job.Text("11", "63", {"<#file>=" + image}));
  forge.SetVolumeID(platform::Utf8ToUtf16(localization::ExpandVolumeName(
      job.Settings().Text("1.13"), localization::TVolumeKind::Data, job.Settings(), 0, 0)));
  job.ApplySpeed(speed, medium);
  bool started = false;
  std::string error = RunWrite(job, [&] { return forge.BurnImageFile(platform::Utf8ToUtf16(image)); }, &started);
  if (!started && error == "not started") error = forge.LastErrorText();
  if (!error.empty()) {
    job.Log(job.Text("11", "91", {"<#error>=" + error}));
    std::cerr << error << "\n";
    return kExitFailed;
  }
  job.CountUp({"0.5"});
  job.Log(job.Text("11", "92"));
  return kExitOk;
}

int RunErase(const TGlobalOptions& global, const std::vector<std::string>& args) {
  bool full = false;
  for (const auto& a : args) {
    if (a == "--full") {
      full = true;
    } else {
      return UsageError("erase", "unknown argument " + a);
    }
  }
  TDataJob job(global);
  job.LoadSettings();
  if (!job.OpenDrive("erase")) return kExitFailed;
  if (!job.ClaimDrive("erase")) return kExitFailed;
  engine::TDiscForgePro& forge = job.Forge();
  if (!job.DiscReady()) {
    std::cerr << job.NotReadyText() << "\n";
    return kExitFailed;
  }
  const uint8_t medium = forge.GetMediumType();
  if (!forge.IsMediumErasable() && medium != engine::kMediumDvdRam) {
    job.Log(job.Text("11", "11"));
    std::cerr << job.Text("11", "11") << "\n";
    return kExitFailed;
  }
  job.Log(job.Text("11", full ? "13" : "12", {std::string("<#medium>=") + device::MediumName(medium), "<#speed>=" + job.SpeedFactor(medium)}));
  std::atomic<bool> done{false};
  bool failed = false;
  forge.OnEraseDone = [&](engine::TDiscForgePro*, uint8_t, bool f) {
    failed = f;
    done = true;
  };
  forge.EraseDisc(!full);
  job.Wait(done);
  if (failed) {
    std::string error = forge.LastErrorText();
    job.Log(job.Text("11", "14", {"<#error>=" + error}));
    std::cerr << error << "\n";
    return kExitFailed;
  }
  job.CountUp({"0.7"});
  job.Log(job.Text("11", "15"));
  return kExitOk;
}

TCliCommandRegistrar burnCommand({"burn",
                                  "burn [IMAGE OPTIONS] [--verify] [--finalize] [--import-session N] [--speed X] "
                                  "[--eject] [--overburn] [--test-write] (PATH... | --project FILE.qmk)",
                                  RunBurn});
TCliCommandRegistrar burnIsoCommand({"burn-iso", "burn-iso IMAGE.iso [--speed X]", RunBurnIso});
TCliCommandRegistrar eraseCommand({"erase", "erase [--full]", RunErase});

}  // namespace
}  // namespace qmk::cli
