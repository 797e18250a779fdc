// The log pane's lines as HTML: outside text escaped, help links built on
// the help host and percent-encoded, and the rule for clicked links.
#pragma once

#include <QString>
#include <QTime>
#include <QUrl>
#include <optional>
#include <string>

#include "jobs/job_host.h"

namespace qmk::app {

// The maker's help server; every help link of the log points here.
constexpr const char* kHelpHost = "help.quillmark.org";
constexpr const char* kHelpLinkScheme = "qmklink://";

// The first text the log pane holds.
QString LogHeaderHtml();

// One log line: the time as "hh:mm:ss - " when `timeStamp`, the escaped
// text, and "<br>" unless `noBreak`. Empty for a blank text.
QString LogLineHtml(const QString& text, bool timeStamp, bool noBreak, const QTime& now);

// The keyword with every character outside A-Z a-z 0-9 - . _ ~ written as
// "%" and two upper-case hex digits of its UTF-8 bytes.
QString EscapeHelpKeyword(const QString& keyword);

// The help page's address for `keyword` (host, path and query; no scheme).
QString HelpLinkAddress(const QString& keyword, jobs::THelpCategory category);

// The link line: "qmklink://" + address around 11.67 in bold, then 11.68.
// Empty for a blank keyword.
QString HelpLinkHtml(const QString& keyword, jobs::THelpCategory category);

// What a click on `href` in the log pane opens: only help links on the help
// host, as http(s). Anything else gives nothing.
std::optional<QUrl> LinkClickTarget(const QString& href);

}  // namespace qmk::app
