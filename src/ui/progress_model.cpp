/*
 * Turns each job progress snapshot into the progress window's view state. LayoutFor and
 * AbortTextsFor pick language texts and visible rows from the job kind and phase alone.
 * TProgressModel keeps what must survive between ticks: the last phase, the track being written,
 * the job's start, the time estimator and a blink flag. Open must run before the first Tick of
 * each job or stage. Each Tick then fills the bars and texts of the current phase, feeds the
 * estimator and returns the log lines for phase changes.
 */
#include "ui/progress_model.h"

#include "localization/language_text.h"
#include "localization/renderings.h"

namespace qmk::ui {
namespace {

using jobs::TJobKind;
using jobs::TJobPhase;

std::string Text(const char* section, const char* key) { return localization::GetLanguageText(section, key); }

// Fills the <#value> placeholder of a text with a whole percent.
std::string WithValue(const char* section, const char* key, int percent) {
  return localization::GetLanguageTextWithValues(section, key, {"<#value>=" + std::to_string(percent)});
}

enum class TFamily { kCd, kDvd, kBluRay };

// The jobs give the medium's 1X speed: 176.46 (CD), 1385 (DVD), 4495.5
// (Blu-ray and HD DVD).
TFamily FamilyOf(double oneXKBs) {
  // The thresholds lie between the three 1X rates, so 1385 gives kDvd and 176.46 gives kCd; any
  // rate from 4000 up counts as Blu-ray.
  if (oneXKBs >= 4000) return TFamily::kBluRay;
  if (oneXKBs >= 1000) return TFamily::kDvd;
  return TFamily::kCd;
}

// done and total count units of `unit` bytes. For example, 1000 units of 2048 bytes become 1000 *
// 2048 / 1048576 = 1.953125 MB, shown with two decimals.
std::string Megabytes(uint64_t done, uint64_t total, uint32_t unit) {
  const double scale = unit / 1048576.0;
  return FormatMegabytes(done * scale) + "/" + FormatMegabytes(total * scale) + " MByte";
}

std::string WithoutExtension(const std::string& name) {
  // With no dot, or only a leading dot (".wav"), the whole name is kept; otherwise everything from
  // the last dot is dropped, so "track.01.wav" gives "track.01".
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

// Starts from the data-write text keys of section 12 and overrides them per kind. Rows a kind does
// not set keep TProgressRows' defaults, so abort, shut-down and eject show for every kind except
// image building, which hides eject.
TProgressLayout LayoutFor(TJobKind kind) {
  TProgressLayout layout;
  TProgressRows& r = layout.rows;
  const char* caption = "17";
  const char* abort = "7";
  const char* item = "29";
  switch (kind) {
    case TJobKind::kErase:
      caption = "16", abort = "8";
      break;
    case TJobKind::kDecodeAudio:
      caption = "19", abort = "26", item = "14";
      r.currentItem = true;
      break;
    case TJobKind::kWriteAudio:
      caption = "18", abort = "26", item = "14";
      r.currentItem = r.megabytes = r.driveBuffer = r.softwareBuffer = true;
      break;
    case TJobKind::kWriteData:
      r.verify = r.driveBuffer = r.softwareBuffer = r.megabytes = r.currentItem = r.speed = true;
      break;
    case TJobKind::kBurnImage:
      caption = "43", abort = "37";
      r.driveBuffer = r.softwareBuffer = r.megabytes = r.speed = true;
      break;
    case TJobKind::kBuildImage:
      caption = "44", abort = "35";
      r.eject = false;
      r.megabytes = r.currentItem = true;
      break;
    case TJobKind::kVerify:
      caption = "30", abort = "33", item = "46";
      r.megabytes = r.currentItem = r.speed = true;
      break;
  }
  layout.caption = Text("12", caption);
  layout.abortButton = Text("12", abort);
  layout.currentItemLabel = Text("12", item);
  // Only verifying has its own megabytes and speed labels; every other kind shares one pair.
  layout.megabytesLabel = Text("12", kind == TJobKind::kVerify ? "45" : "10");
  layout.speedLabel = Text("12", kind == TJobKind::kVerify ? "42" : "41");
  return layout;
}

// The checks run in order and the first match wins: audio writing, then a decoding phase, then
// erasing, then verifying, then the generic stop texts. For example, a verify job in its decoding
// phase gets the decoding texts.
TAbortTexts AbortTextsFor(TJobKind kind, TJobPhase phase) {
  if (kind == TJobKind::kWriteAudio && phase == TJobPhase::kWriting) return {Text("12", "27"), Text("11", "55")};
  if (phase == TJobPhase::kDecoding) return {Text("12", "22"), Text("11", "41")};
  if (phase == TJobPhase::kErasing || kind == TJobKind::kErase) return {Text("12", "21"), Text("11", "40")};
  if (phase == TJobPhase::kVerifying || kind == TJobKind::kVerify) return {Text("12", "34"), Text("11", "85")};
  return {Text("12", "9"), Text("11", "39")};
}

// Percent done = seconds * speed / base / divisor. A full CD erase at 1411 KB/s after 60 s gives
// 60 * 1411 / 176.46 / 25 ≈ 19.19, which rounds to 19. A quick erase divides by 2.75 instead of
// 25, so it reaches 100 about nine times sooner.
int64_t EraseEstimate(int64_t seconds, uint32_t speedKBs, double oneXKBs, bool quick) {
  double base = 176.46, divisor = quick ? 2.75 : 25;
  switch (FamilyOf(oneXKBs)) {
    case TFamily::kDvd:
      base = 1385, divisor = quick ? 1.1 : 12.5;
      break;
    case TFamily::kBluRay:
      base = 4495, divisor = quick ? 0.55 : 6.25;
      break;
    case TFamily::kCd:
      break;
  }
  // Rounds half to even. A result over 100 is left for TBar::Set to cap.
  return localization::RoundHalfEven(seconds * static_cast<double>(speedKBs) / base / divisor);
}

std::string FormatMegabytes(double megabytes) {
  return localization::FormatFixed(megabytes, 2, localization::DefaultNumberFormat());
}

// The speed is divided by the family's 1X rate and shown with one decimal: 706 KB/s on a CD gives
// 706 / 176.46 ≈ 4.0 X.
std::string SpeedFactorCaption(uint32_t kbs, double oneXKBs) {
  double base = 176.46;
  if (FamilyOf(oneXKBs) == TFamily::kDvd) base = 1385;
  if (FamilyOf(oneXKBs) == TFamily::kBluRay) base = 4495.5;
  return localization::FormatFixed(kbs / base, 1, localization::DefaultNumberFormat()) + " X ";
}

std::string FileNameOf(const std::string& path) {
  // Splits at either slash kind, so backslash paths in the snapshot also yield their last part. A
  // path ending in a slash gives an empty name.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Clears the per-job state so a following stage does not inherit the track counter, the last
// phase, or the start time that erase estimates count from.
void TProgressModel::Open(TJobKind kind, TClock::time_point now) {
  const int tickMs = view_.tickMs;
  kind_ = kind;
  view_ = TProgressView{};
  // Once erasing was seen the window keeps its slower tick.
  view_.tickMs = tickMs;
  view_.caption = LayoutFor(kind).caption;
  previous_ = TJobPhase::kIdle;
  lastTrackFile_.clear();
  trackNumber_ = 0;
  jobStart_ = now;
  estimator_ = TTimeEstimator();
  estimator_.Restart(view_.progress.maximum, view_.progress.position, now);
  if (kind == TJobKind::kErase) view_.progress.Set(100, 0);
}

void TProgressModel::UpdateTimes(TClock::time_point now) {
  const TBar& bar = view_.progress;
  // A new maximum (a new stage or total) restarts the estimate; otherwise the estimator just gets
  // another sample on the same scale.
  if (bar.maximum != estimator_.Maximum())
    estimator_.Restart(bar.maximum, bar.position, now);
  else
    estimator_.Set(bar.maximum, bar.position, now);
  view_.elapsed = FormatTimeSpan(estimator_.ElapsedSeconds(now));
  const std::optional<double> remaining = estimator_.RemainingSeconds();
  view_.remaining = !remaining || *remaining < 1 ? "???" : FormatTimeSpan(*remaining);
}

void TProgressModel::SetTray(int percent, TTrayColour colour) {
  // blink_ flips on every tick, so the tray alternates between the percent and the plain icon; any
  // percent above 99 shows as 99.
  if (blink_) {
    view_.trayNumber = percent > 99 ? 99 : percent;
    view_.trayColour = colour;
  } else {
    view_.trayNumber = -1;
    view_.trayColour = TTrayColour::kNone;
  }
}

void TProgressModel::SetSpeed(uint32_t kbs, uint32_t maximumKBs, double oneXKBs) {
  // Set caps the speed at the maximum, and both texts are built from that capped position.
  view_.speed.Set(maximumKBs, kbs);
  view_.speedValue = std::to_string(view_.speed.position) + "/" + std::to_string(view_.speed.maximum) + " KB/sec";
  view_.speedCaption = SpeedFactorCaption(static_cast<uint32_t>(view_.speed.position), oneXKBs);
}

std::vector<std::string> TProgressModel::Tick(const jobs::TJobProgress& p, TClock::time_point now) {
  std::vector<std::string> log;
  blink_ = !blink_;
  view_.abortPossible = p.abortable && p.phase != TJobPhase::kDone;
  // True only on the first tick of a new phase; the closing work below depends on it to run just
  // once.
  const bool entering = p.phase != previous_;
  const bool imageBuild = kind_ == TJobKind::kBuildImage;
  view_.caption = LayoutFor(kind_).caption;

  if (kind_ == TJobKind::kWriteAudio && p.phase == TJobPhase::kWriting) {
    if (p.done > 0) view_.megabytes = Megabytes(p.done, p.total, p.unit);
    // A reported track number that differs from the last one counts as a new track, even when the
    // file name repeats.
    const bool otherTrack = p.currentTrack > 0 && static_cast<int>(p.currentTrack) != trackNumber_;
    if (!p.currentFile.empty() && (p.currentFile != lastTrackFile_ || otherTrack)) {
      lastTrackFile_ = p.currentFile;
      // The job names the track by its number on the disc: a track sent
      // between two ticks (into a large drive buffer) must not shift the
      // numbers of the ones after it.
      trackNumber_ = p.currentTrack > 0 ? static_cast<int>(p.currentTrack) : trackNumber_ + 1;
      view_.currentItem = view_.currentItemHint =
          std::to_string(trackNumber_) + " - " + WithoutExtension(FileNameOf(p.currentFile));
    }
    view_.progress.Set(p.total, p.done);
    view_.phase = Text("12", "48");
    UpdateTimes(now);
    // A negative percentage means the job gave no value, and the bar keeps its last one.
    if (p.cachePercent >= 0) view_.softwareBuffer.Set(100, static_cast<uint64_t>(p.cachePercent));
    if (p.driveBufferPercent >= 0) view_.driveBuffer.Set(100, static_cast<uint64_t>(p.driveBufferPercent));
    view_.status = localization::GetLanguageTextWithValues(
        "10", "14",
        {"<#value>=" + std::to_string(view_.progress.Percent()),
         "<#filename>=" + WithoutExtension(FileNameOf(lastTrackFile_)),
         "<#tracknumber>=" + std::to_string(trackNumber_)});
    SetTray(view_.progress.Percent(), TTrayColour::kYellow);
  } else if (p.phase == TJobPhase::kDecoding) {
    view_.progress.Set(p.total, p.done);
    view_.phase = Text("12", "47");
    if (!p.currentFile.empty()) {
      view_.currentItem = FileNameOf(p.currentFile);
      view_.currentItemHint = p.currentFile;
    }
    UpdateTimes(now);
    view_.status = WithValue("10", "11", view_.progress.Percent());
    SetTray(view_.progress.Percent(), TTrayColour::kWhite);
  } else if (p.phase == TJobPhase::kErasing) {
    view_.tickMs = 500;
    // The erase estimate counts from Open, not from the start of the erasing phase.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - jobStart_).count();
    // A zero current speed falls back to the maximum speed, so the estimate still advances.
    const uint32_t speed = p.speedKBs ? p.speedKBs : p.maxSpeedKBs;
    const int64_t estimate = EraseEstimate(seconds, speed, p.oneXKBs, quickErase_);
    view_.progress.Set(100, estimate < 0 ? 0 : static_cast<uint64_t>(estimate));
    view_.phase = Text("12", "49");
    UpdateTimes(now);
    view_.status = WithValue("10", "1", view_.progress.Percent());
    SetTray(view_.progress.Percent(), TTrayColour::kMaroon);
  } else if (p.phase == TJobPhase::kVerifying) {
    view_.currentItem = p.currentFile.empty() ? "???" : FileNameOf(p.currentFile);
    view_.currentItemHint = p.currentFile;
    if (p.done != 0) view_.megabytes = Megabytes(p.done, p.total, p.unit);
    view_.progress.Set(p.total, p.done);
    view_.phase = Text("12", "50");
    SetSpeed(p.speedKBs, p.maxSpeedKBs, p.oneXKBs);
    UpdateTimes(now);
    view_.status = WithValue("10", "8", view_.progress.Percent());
    SetTray(view_.progress.Percent(), TTrayColour::kLime);
  } else if (p.phase == TJobPhase::kWriting) {
    // For an image burn, the image path set with SetImageFile replaces the job's file name as the
    // current item.
    if (kind_ == TJobKind::kBurnImage && !imageFile_.empty()) {
      view_.currentItem = view_.currentItemHint = imageFile_;
    } else {
      view_.currentItem = p.currentFile.empty() ? "???" : FileNameOf(p.currentFile);
      view_.currentItemHint = p.currentFile;
    }
    if (p.done != 0) view_.megabytes = Megabytes(p.done, p.total, p.unit);
    if (p.cachePercent >= 0) view_.softwareBuffer.Set(100, static_cast<uint64_t>(p.cachePercent));
    view_.progress.Set(p.total, p.done);
    view_.phase = Text("12", "51");
    SetSpeed(p.speedKBs, p.maxSpeedKBs, p.oneXKBs);
    UpdateTimes(now);
    // Image building shows the drive buffer as full, whatever the snapshot says.
    if (imageBuild)
      view_.driveBuffer.Set(100, 100);
    else if (p.driveBufferPercent >= 0)
      view_.driveBuffer.Set(100, static_cast<uint64_t>(p.driveBufferPercent));
    const char* status = kind_ == TJobKind::kBurnImage ? "20" : imageBuild ? "17" : "4";
    view_.status = WithValue("10", status, view_.progress.Percent());
    SetTray(view_.progress.Percent(), TTrayColour::kBlack);
  } else if (p.phase == TJobPhase::kClosing) {
    // On entering the closing phase, everything shows finished: the buffers and speed drop to
    // zero, the tray returns to the plain icon and one line is logged. Later closing ticks change
    // nothing.
    if (entering) {
      view_.megabytes = Megabytes(p.total, p.total, p.unit);
      view_.driveBuffer.Set(view_.driveBuffer.maximum, 0);
      view_.softwareBuffer.Set(view_.softwareBuffer.maximum, 0);
      view_.phase = Text("12", "52");
      view_.progress.Set(100, 100);
      view_.speed.Set(view_.speed.maximum, 0);
      view_.remaining = "...";
      view_.speedValue = view_.speedCaption = "???";
      log.push_back(Text("11", "16"));
      view_.status = Text("10", "7");
      view_.trayNumber = -1;
      view_.trayColour = TTrayColour::kNone;
    }
  } else if (p.phase == TJobPhase::kHandingOver) {
    // The caption counts what has been handed over so far.
    view_.caption = localization::GetLanguageTextWithValues(
        "12", "11",
        {"<#files>=" + std::to_string(p.filesAdded), "<#directories>=" + std::to_string(p.foldersAdded)});
    // The bar counts files against the job's total; while the total is zero the bar keeps its
    // previous values.
    if (p.total > 0) view_.progress.Set(p.total, p.filesAdded);
  }
  // Stored last, so the next tick can compare against it to spot a phase change.
  previous_ = p.phase;
  return log;
}

}  // namespace qmk::ui
