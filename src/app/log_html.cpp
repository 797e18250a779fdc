/*
 * Builds the log pane's HTML: escaped lines with an optional time, help links on the help host,
 * and the check deciding which clicked link may be opened. A help link is the custom link scheme
 * followed by an address from HelpLinkAddress; LinkClickTarget strips that scheme and accepts the
 * rest only as a plain http or https URL on the help host.
 */
#include "app/log_html.h"

#include "app/app_text.h"

#include "localization/language_text.h"

namespace qmk::app {

namespace {

const char* CategoryTail(jobs::THelpCategory category) {
  // Each category picks a fixed query tail; any other category uses the last one.
  switch (category) {
    case jobs::THelpCategory::kData:
      return "&s_fo=1&s_newsf=36&s_objt=1&htm=errors\\data\\found.htm&nrhtm=errors\\data\\notfound.htm";
    case jobs::THelpCategory::kAudio:
      return "&s_fo=1&s_newsf=37&s_objt=1&htm=errors\\audio\\found.htm&nrhtm=errors\\audio\\notfound.htm";
    case jobs::THelpCategory::kErase:
      return "&s_fo=1&s_newsf=50&s_objt=1&htm=errors\\erase\\found.htm&nrhtm=errors\\erase\\notfound.htm";
    default:
      return "&s_fo=1&s_newsf=38&s_objt=1&htm=errors\\general\\found.htm&nrhtm=errors\\general\\notfound.htm";
  }
}

}  // namespace

QString LogHeaderHtml() { return QStringLiteral("<body topmargin=\"2\" leftmargin=\"2\"><font size=\"2\">"); }

QString LogLineHtml(const QString& text, bool timeStamp, bool noBreak, const QTime& now) {
  // Text of only white space gives an empty string, not a bare time or break.
  if (text.trimmed().isEmpty()) return {};
  // Escaping comes before the time and <br> are added, so markup in the text is shown rather than
  // rendered.
  QString line = text.toHtmlEscaped();
  if (timeStamp) line = now.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(" - ") + line;
  if (!noBreak) line += QStringLiteral("<br>");
  return line;
}

QString EscapeHelpKeyword(const QString& keyword) {
  // Works on UTF-8 bytes, so a non-ASCII character becomes several escapes; for example é gives
  // %C3%A9 and a space gives %20.
  const QByteArray bytes = keyword.toUtf8();
  QString escaped;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                       u == '-' || u == '.' || u == '_' || u == '~';
    if (plain) {
      escaped += QChar(u);
    } else {
      // Width 2, base 16 and '0' fill give two hex digits; toUpper turns %2f into %2F.
      escaped += QStringLiteral("%%1").arg(u, 2, 16, QChar('0')).toUpper();
    }
  }
  return escaped;
}

QString HelpLinkAddress(const QString& keyword, jobs::THelpCategory category) {
  return QString::fromLatin1(kHelpHost) +
         QStringLiteral("/dynamic/common/cgi-bin/d.exe?cmd=so&session=4&s_yesno_any_and_1001100010=") +
         EscapeHelpKeyword(keyword) + QString::fromLatin1(CategoryTail(category));
}

QString HelpLinkHtml(const QString& keyword, jobs::THelpCategory category) {
  if (keyword.trimmed().isEmpty()) return {};
  const QString href = QString::fromLatin1(kHelpLinkScheme) + HelpLinkAddress(keyword, category);
  // The href is escaped for the attribute; the two Text entries give the bold link text and the
  // text after it.
  return QStringLiteral("<a href=\"%1\"><strong>%2</strong></a> %3<br>")
      .arg(href.toHtmlEscaped(), Text("11", "67").toHtmlEscaped(), Text("11", "68").toHtmlEscaped());
}

std::optional<QUrl> LinkClickTarget(const QString& href) {
  const QString scheme = QString::fromLatin1(kHelpLinkScheme);
  if (!href.startsWith(scheme, Qt::CaseInsensitive)) return std::nullopt;
  QString address = href.mid(scheme.size());
  // An address without a scheme is read as https.
  if (!address.contains(QStringLiteral("://"))) address.prepend(QStringLiteral("https://"));
  const QUrl url(address, QUrl::TolerantMode);
  if (!url.isValid()) return std::nullopt;
  const QString urlScheme = url.scheme().toLower();
  if (urlScheme != QStringLiteral("http") && urlScheme != QStringLiteral("https")) return std::nullopt;
  // The host must match the help host ignoring case, and any user part or explicit port is
  // refused.
  if (url.host().compare(QString::fromLatin1(kHelpHost), Qt::CaseInsensitive) != 0) return std::nullopt;
  if (!url.userInfo().isEmpty() || url.port() != -1) return std::nullopt;
  return url;
}

}  // namespace qmk::app
