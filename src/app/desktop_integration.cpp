#include "app/desktop_integration.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace qmk::app {

namespace {

bool WriteIfMissing(const QString& path, const QString& text) {
  if (QFile::exists(path)) return true;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.toUtf8());
  return file.commit();
}

}  // namespace

QString UserDataFolder() {
  const QByteArray xdg = qgetenv("XDG_DATA_HOME");
  if (!xdg.isEmpty()) return QString::fromLocal8Bit(xdg);
  return QDir::homePath() + QStringLiteral("/.local/share");
}

QString ProjectMimeXml() {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
             "  <mime-type type=\"%1\">\n"
             "    <comment>Quillmark project</comment>\n"
             "    <icon name=\"quillmark\"/>\n"
             "    <glob pattern=\"*.qmk\"/>\n"
             "  </mime-type>\n"
             "</mime-info>\n")
      .arg(QString::fromLatin1(kProjectMimeType));
}

QString DesktopEntry(const QString& exec) {
  QString quoted = exec;
  // The Exec key's own quoting: a path with blanks or quotes is quoted and escaped.
  if (quoted.contains(QLatin1Char(' ')) || quoted.contains(QLatin1Char('"')) ||
      quoted.contains(QLatin1Char('\\')) || quoted.contains(QLatin1Char('$'))) {
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\\\\\"));
    quoted.replace(QStringLiteral("\""), QStringLiteral("\\\\\""));
    quoted.replace(QStringLiteral("$"), QStringLiteral("\\\\$"));
    quoted = QStringLiteral("\"") + quoted + QStringLiteral("\"");
  }
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Quillmark DVD Copy\n"
             "GenericName=Disc Burning\n"
             "Comment=Write data discs, audio CDs and ISO images\n"
             "Exec=%1 %F\n"
             "Icon=quillmark\n"
             "Terminal=false\n"
             "Categories=AudioVideo;DiscBurning;Qt;\n"
             "MimeType=%2;\n"
             "StartupNotify=true\n")
      .arg(quoted, QString::fromLatin1(kProjectMimeType));
}

bool SystemEntryInstalled() {
  QByteArray dirs = qgetenv("XDG_DATA_DIRS");
  if (dirs.isEmpty()) dirs = "/usr/local/share:/usr/share";
  for (const QString& dir : QString::fromLocal8Bit(dirs).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    if (QFile::exists(dir + QStringLiteral("/applications/quillmark.desktop"))) return true;
  }
  return false;
}

bool RegisterProjectFileType(const QString& programPath) {
  if (SystemEntryInstalled()) return true;
  const QString data = UserDataFolder();
  const bool mime = WriteIfMissing(data + QStringLiteral("/mime/packages/quillmark.xml"), ProjectMimeXml());
  const bool entry =
      WriteIfMissing(data + QStringLiteral("/applications/quillmark.desktop"), DesktopEntry(programPath));
  return mime && entry;
}

}  // namespace qmk::app
