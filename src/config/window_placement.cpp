/*
 * Chooses two machine-dependent start-up values, the main window's rectangle and the temporary WAV
 * folder, and reads and writes them through the TSettings passed in. PlaceMainWindow picks the
 * monitor that most overlaps the window and clamps the window against it; ResolveWavFolder writes
 * the folder it settles on back into the settings.
 */
#include "config/window_placement.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qmk::config {

namespace {

constexpr int kEdgeMargin = 120;

// Area shared by two rectangles, 0 when they only touch or lie apart; for example (0,0,100,100)
// and (50,50,100,100) give 50 by 50, so 2500.
long long Overlap(const TWindowRect& a, const TWindowRect& b) {
  const long long w = std::min<long long>(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
  const long long h = std::min<long long>(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
  return (w > 0 && h > 0) ? w * h : 0;
}

bool EnsureFolder(const std::string& path) {
  std::error_code ec;
  // An existing folder is accepted without trying to create it; errors go to `ec` instead of
  // throwing, and the final check decides.
  if (std::filesystem::is_directory(path, ec)) return true;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

TWindowRect PlaceMainWindow(const TSettings& settings, const TWindowRect& screen,
                            const std::vector<TWindowRect>& monitors) {
  TWindowRect r;
  if (!settings.MainWindowTopStored()) {
    // For a 1920 by 1080 screen: height 1080 - 162 = 918, width 1920 - 288 = 1632, left 144 and
    // top 81.
    r.height = screen.height - screen.height * 15 / 100;
    r.width = screen.width - screen.width * 15 / 100;
    r.left = screen.left + (screen.width - r.width) / 2;
    r.top = screen.top + (screen.height - r.height) / 2;
  } else {
    r.top = settings.Int("0.0");
    r.left = settings.Int("0.1");
    r.height = settings.Int("0.2");
    r.width = settings.Int("0.3");
  }
  // A window stored on a monitor that has since gone would open out of
  // reach; keep at least a corner of it on the monitor that holds it.
  TWindowRect monitor = screen;
  long long best = 0;
  for (const auto& m : monitors) {
    const long long o = Overlap(r, m);
    // Strictly greater, so on a tie the monitor found first stays, and with no overlap at all
    // `monitor` remains the screen.
    if (o > best) {
      best = o;
      monitor = m;
    }
  }
  const int maxLeft = monitor.left + monitor.width - kEdgeMargin;
  const int maxTop = monitor.top + monitor.height - kEdgeMargin;
  // Only the right and bottom limits are applied: on a monitor at 0 with width 1920, a left edge
  // past 1800 becomes 1800.
  if (r.left > maxLeft) r.left = maxLeft;
  if (r.top > maxTop) r.top = maxTop;
  return r;
}

std::string ResolveWavFolder(TSettings& settings) {
  std::string folder = settings.Text("1.34");
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  // Falls back to the setting's default folder when the stored one is empty or cannot be made,
  // then stores whichever folder was chosen.
  if (folder.empty() || !EnsureFolder(folder)) {
    const TSettingKey* key = FindSettingKey("1.34");
    folder = DefaultValue(*key, settings.Environment());
    EnsureFolder(folder);
  }
  settings.SetText("1.34", folder);
  return folder;
}

}  // namespace qmk::config
