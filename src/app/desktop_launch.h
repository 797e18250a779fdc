// Options that desktop files and file managers start the program with, turned
// into the verbs of the command line so that a new window and a running one
// take them the same way.
#pragma once

#include <QString>
#include <QStringList>

namespace qmk::app {

// "--burn-image [IMAGE]": burn an ISO image (asked for when not given).
constexpr const char* kBurnImageOption = "--burn-image";

struct TBurnImageLaunch {
  QStringList args;  // "BISO" and the list file; empty when nothing is to be done
  QString error;     // for the person; empty when all is well or when cancelled
};

// True when the command line starts with kBurnImageOption.
bool IsBurnImageLaunch(const QStringList& args);

// The "BISO" command line for `image` (made absolute against `workingFolder`):
// the image's path goes into a list file of its own in `listFolder`, since the
// verb deletes its list file after use and the image itself must never be taken
// for one. Only existing ".iso" files are accepted.
TBurnImageLaunch BurnImageCommandLine(const QString& image, const QString& workingFolder,
                                      const QString& listFolder);

}  // namespace qmk::app
