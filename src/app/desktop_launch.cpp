/*
 * Turns a burn-image request into the "BISO" command line. The image's absolute path is written
 * into a fresh list file of its own. A missing image, a non-".iso" image or a failed write returns
 * an error text with empty args.
 */
#include "app/desktop_launch.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace qmk::app {

bool IsBurnImageLaunch(const QStringList& args) {
  return !args.isEmpty() && args.first() == QLatin1String(kBurnImageOption);
}

TBurnImageLaunch BurnImageCommandLine(const QString& image, const QString& workingFolder,
                                      const QString& listFolder) {
  TBurnImageLaunch launch;
  // A relative image is resolved against workingFolder; an absolute one stays as given.
  const QFileInfo info(QDir(workingFolder).absoluteFilePath(image));
  if (!info.isFile()) {
    launch.error = QStringLiteral("The image does not exist: %1").arg(info.absoluteFilePath());
    return launch;
  }
  // The burn takes ISO images only; anything else would be dropped without a word.
  if (info.suffix().compare(QLatin1String("iso"), Qt::CaseInsensitive) != 0) {
    launch.error = QStringLiteral("Only ISO images (.iso) can be burned: %1").arg(info.absoluteFilePath());
    return launch;
  }
  // QTemporaryFile replaces XXXXXX with unique characters, so each launch gets its own list file.
  QTemporaryFile list(QDir(listFolder).filePath(QStringLiteral("burn-image-XXXXXX.lst")));
  // Auto-removal is off so the file outlives this object; the "BISO" verb deletes it after use.
  list.setAutoRemove(false);
  // cleanPath removes ".." and doubled slashes. The newline ends the file's single line.
  const QByteArray line = QDir::cleanPath(info.absoluteFilePath()).toUtf8() + '\n';
  // A short write counts as failure, and a file already created is then removed.
  if (!list.open() || list.write(line) != line.size() || !list.flush()) {
    launch.error = QStringLiteral("Cannot write a list file in %1").arg(listFolder);
    if (list.isOpen()) list.remove();
    return launch;
  }
  launch.args = {QStringLiteral("BISO"), list.fileName()};
  return launch;
}

}  // namespace qmk::app
