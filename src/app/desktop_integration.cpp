/*
 * Writes the per-user desktop integration on first run. RegisterProjectFileType first looks for an
 * installed entry in the system data folders; if there is none, it writes the MIME description and
 * the desktop entry below the user's data folder. Each file is written only when absent, so
 * existing files are never overwritten. ProjectMimeXml and DesktopEntry only build text.
 */
#include "app/desktop_integration.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "app/desktop_entry_text.h"

namespace qmk::app {

namespace {

bool WriteIfMissing(const QString& path, const QString& text) {
  // An existing file counts as success and is kept even if its content differs from the text.
  if (QFile::exists(path)) return true;
  // The result of mkpath is not checked; a missing folder shows up as a failed open.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
  // partial file behind.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.toUtf8());
  return file.commit();
}

}  // namespace

QString UserDataFolder() {
  const QByteArray xdg = qgetenv("XDG_DATA_HOME");
  // An unset or empty XDG_DATA_HOME falls back to ~/.local/share, as the XDG base directory rules
  // require.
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
  // The installed entry with this program in every Exec line (the actions too).
  QStringList lines = QString::fromUtf8(kInstalledDesktopEntry).split(QLatin1Char('\n'));
  for (QString& line : lines) {
    if (line.startsWith(QLatin1String("Exec=quillmark"))) {
      // Only the "Exec=quillmark" prefix is replaced, and the rest of the line (its arguments) is
      // kept. The -1 drops the terminating NUL that sizeof counts.
      line = QStringLiteral("Exec=") + quoted + line.mid(int(sizeof "Exec=quillmark") - 1);
    } else if (line == QLatin1String("TryExec=quillmark")) {
      // TryExec takes the path exactly as given, and only an exact "TryExec=quillmark" line is
      // replaced.
      line = QStringLiteral("TryExec=") + exec;
    }
  }
  return lines.join(QLatin1Char('\n'));
}

bool SystemEntryInstalled() {
  QByteArray dirs = qgetenv("XDG_DATA_DIRS");
  // These are the XDG default folders, used when the variable is unset or empty.
  if (dirs.isEmpty()) dirs = "/usr/local/share:/usr/share";
  // SkipEmptyParts ignores empty entries such as those from "::" or a trailing colon.
  for (const QString& dir : QString::fromLocal8Bit(dirs).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    if (QFile::exists(dir + QStringLiteral("/applications/quillmark.desktop"))) return true;
  }
  return false;
}

bool RegisterProjectFileType(const QString& programPath) {
  if (SystemEntryInstalled()) return true;
  const QString data = UserDataFolder();
  // Both files are attempted even when the first one fails, because each result is stored before
  // they are combined.
  const bool mime = WriteIfMissing(data + QStringLiteral("/mime/packages/quillmark.xml"), ProjectMimeXml());
  const bool entry =
      WriteIfMissing(data + QStringLiteral("/applications/quillmark.desktop"), DesktopEntry(programPath));
  return mime && entry;
}

}  // namespace qmk::app
