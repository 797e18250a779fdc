// quillmark: the desktop program. One instance per user: a second start hands
// its command line to the running one and ends.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/colour_scheme.h"
#include "app/command_line.h"
#include "app/desktop_launch.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "app/test_lookup.h"
#include "platform/program_files.h"
#include "platform/program_folder.h"
#include "ui/accessible_names.h"

namespace {

// The text printed by --help and -h.
constexpr const char* kUsage =
    "usage: quillmark [FILE|FOLDER|PROJECT.qmk]...\n"
    "       quillmark VERB [LISTFILE]\n"
    "\n"
    "Opens the Quillmark DVD Copy window. Files and folders named on the command\n"
    "line are added to the compilation; one .qmk file is loaded as a project.\n"
    "When the program already runs, the command line goes to the running window.\n"
    "\n"
    "Verbs (the list file holds one path per line):\n"
    "  A LIST    add the listed paths          R LIST   remove them from the compilation\n"
    "  B, AB     burn the compilation          RB LIST  remove, then burn\n"
    "  BISO LIST burn the one .iso file listed E        erase a disc\n"
    "  I         disc information              C        clear the compilation\n"
    "  FLY       the drop window\n"
    "\n"
    "  --burn-image [IMAGE.iso]  burn an ISO image (chosen in a file dialog when not\n"
    "             given); the desktop's \"Burn Image\" entries use it\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "  QUILLMARK_COLOR_SCHEME=dark  a dark look where the desktop's theme does not reach Qt\n"
    "\n"
    "Without a display, use quillmark-cli (see quillmark-cli --help), or run the\n"
    "window on a virtual display: xvfb-run quillmark\n";

bool HaveDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // A QT_QPA_PLATFORM other than xcb or wayland is taken as needing no display variable; the
  // prefix compare also counts names starting with xcb or wayland as needing one.
  if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0 &&
      std::strncmp(platform, "wayland", 7) != 0) {
    return true;  // offscreen, vnc, ...
  }
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Otherwise DISPLAY or WAYLAND_DISPLAY must be set and non-empty.
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version are checked before QApplication exists, so they work without a display;
  // the first one found wins.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("quillmark %s\n", QMK_VERSION);
      return 0;
    }
  }
  if (!HaveDisplay()) {
    std::fputs(
        "quillmark: the desktop program needs a display (DISPLAY or WAYLAND_DISPLAY is not set).\n"
        "Use quillmark-cli for scripts and terminals (quillmark-cli --help), or start the window\n"
        "on a virtual display: xvfb-run quillmark\n",
        stderr);
    // Exit code 2, as for a wrong --burn-image command line.
    return 2;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillmark DVD Copy"));
  QApplication::setApplicationVersion(QStringLiteral(QMK_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("quillmark"));
  QIcon bundled;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    bundled.addFile(QStringLiteral(":/icons/quillmark-%1.png").arg(size), QSize(size, size));
  }
  // The theme's icon is used when the desktop has one; the bundled sizes are the fallback.
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quillmark"), bundled));
  // Closing the last window does not end the program; the window's closeEvent calls quit itself.
  QApplication::setQuitOnLastWindowClosed(false);
  qmk::app::ApplyColourScheme(std::getenv("QUILLMARK_COLOR_SCHEME"));
  qmk::ui::InstallWindowRoles();

  QStringList args = QApplication::arguments().mid(1);
  // The working folder goes with a handed-over command line, so relative paths resolve where this
  // start ran.
  const QString workingFolder = QDir::currentPath();
  const bool burnImage = qmk::app::IsBurnImageLaunch(args);
  if (burnImage) {
    // The burn-image command line holds the option and at most one image path.
    if (args.size() > 2) {
      std::fputs("quillmark: --burn-image takes one image\n", stderr);
      return 2;
    }
    const QString image =
        args.size() == 2 ? args[1]
                         : QFileDialog::getOpenFileName(nullptr, QStringLiteral("Burn Image"), QDir::homePath(),
                                                        QStringLiteral("ISO images (*.iso *.ISO)"));
    // A cancelled file dialog ends the start without an error.
    if (image.isEmpty()) return 0;
    const QString runtime = qmk::app::PrivateRuntimeFolder();
    const qmk::app::TBurnImageLaunch launch =
        qmk::app::BurnImageCommandLine(image, workingFolder, runtime.isEmpty() ? QDir::tempPath() : runtime);
    if (!launch.error.isEmpty()) {
      std::fprintf(stderr, "quillmark: %s\n", launch.error.toLocal8Bit().constData());
      QMessageBox::warning(nullptr, QStringLiteral("Quillmark DVD Copy"), launch.error);
      return 1;
    }
    // From here on the launch's command line replaces the one given.
    args = launch.args;
  }
  qmk::app::TSingleInstance instance;
  const bool primary = instance.Acquire();
  // A start whose first argument is the installation parameter opens its own window even while
  // another instance runs.
  const bool installation = !args.isEmpty() && args.first() == QLatin1String(qmk::app::kInstallationParameter);
  if (!primary && !installation) {
    // Another instance runs: hand over and end. Nothing else is created.
    if (!qmk::app::TSingleInstance::Forward(workingFolder, args)) {
      // The second argument of the burn-image command line is removed as a file, since no running
      // program will read it.
      if (burnImage) QFile::remove(args[1]);
      std::fputs("quillmark: the running program did not answer\n", stderr);
      return 1;
    }
    return 0;
  }

  qmk::app::TMainWindowOptions options;
  options.aspiLibrary = qmk::platform::VirtualRecorderLibrary();
  // Only the primary instance cleans the scratch files, at start and on close.
  options.primaryInstance = primary;
  options.workingFolder = workingFolder;
  qmk::app::TFormMasterQMK window(options);
  QObject::connect(&instance, &qmk::app::TSingleInstance::Activated, &window,
                   [&window](const qmk::app::THandedOver& message) { window.HandOver(message); });
  qmk::app::TTestLookup::StartIfAsked(&app);
  // Listening before the first start's language question: a second start
  // meanwhile is answered, and its command line waits for the window.
  instance.Listen();
  // Start shows the window and then runs the command line.
  window.Start(args);
  return app.exec();
}
