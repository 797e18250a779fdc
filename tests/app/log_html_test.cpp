// The log pane's HTML: hostile names escaped, help links built and
// percent-encoded, and only help links on the help host opened on a click.
#include "app/log_html.h"

#include <gtest/gtest.h>

#include <QTextDocument>

using namespace qmk::app;
using qmk::jobs::THelpCategory;

TEST(LogHtml, OutsideTextIsEscaped) {
  const QTime noon(12, 3, 4);
  // With the flags (true, false) the text gets the time as hh:mm:ss and a trailing <br>; with
  // (false, true) it comes back bare, with neither.
  EXPECT_EQ(LogLineHtml("Ready", true, false, noon), "12:03:04 - Ready<br>");
  EXPECT_EQ(LogLineHtml("Ready", false, true, noon), "Ready");
  // Text that is only blanks gives an empty string, so nothing at all is added to the pane.
  EXPECT_EQ(LogLineHtml("   ", true, false, noon), "");
  // Each name tries a different way in: a script element, a link to a local file, an image with an
  // event handler, and a mix of &, quotes and inline tags.
  const char* hostile[] = {
      "<script>alert(1)</script>.mp3",
      "<a href=\"file:///etc/passwd\">x</a>",
      "<img src=x onerror=alert(1)>",
      "Tom & Jerry \"quoted\" <b>bold</b>",
  };
  for (const char* name : hostile) {
    const QString html = LogLineHtml(QString::fromUtf8(name), false, false, noon);
    // Rendered, the line shows exactly the name: no element came through.
    QTextDocument document;
    // Rendering and reading back the plain text shows every character survived the escaping; a
    // dropped & or a vanished tag would change the text.
    document.setHtml(html);
    EXPECT_EQ(document.toPlainText().trimmed(), QString::fromUtf8(name)) << name;
    // Substring checks catch raw tags that the renderer might have ignored without showing them.
    EXPECT_FALSE(html.contains("<a")) << name;
    EXPECT_FALSE(html.contains("<img")) << name;
    EXPECT_FALSE(html.contains("<script")) << name;
  }
}

TEST(LogHtml, HelpLinks) {
  // Each case pairs a help category with the query tail its address must carry.
  struct Case {
    THelpCategory category;
    const char* tail;
  } cases[] = {
      {THelpCategory::kData, "&s_newsf=36&s_objt=1&htm=errors\\data\\found.htm&nrhtm=errors\\data\\notfound.htm"},
      {THelpCategory::kAudio, "&s_newsf=37&s_objt=1&htm=errors\\audio\\found.htm"},
      {THelpCategory::kErase, "&s_newsf=50&s_objt=1&htm=errors\\erase\\found.htm"},
      {THelpCategory::kGeneral, "&s_newsf=38&s_objt=1&htm=errors\\general\\found.htm"},
  };
  for (const auto& c : cases) {
    // The keyword is the same for every category, so only the tail tells them apart.
    const QString address = HelpLinkAddress("unabletorecognizecdburner", c.category);
    EXPECT_TRUE(address.startsWith(QString(kHelpHost) +
                                   "/dynamic/common/cgi-bin/d.exe?cmd=so&session=4&"
                                   "s_yesno_any_and_1001100010=unabletorecognizecdburner&s_fo=1"))
        << address.toStdString();
    EXPECT_TRUE(address.contains(c.tail)) << address.toStdString();
  }
  // Blanks, the special characters and everything beyond ASCII are encoded;
  // characters that would end the query or the attribute are too.
  EXPECT_EQ(EscapeHelpKeyword("a b*#%<>"), "a%20b%2A%23%25%3C%3E");
  // A character beyond ASCII becomes its two UTF-8 bytes, each percent-encoded.
  EXPECT_EQ(EscapeHelpKeyword(QString::fromUtf8("é")), "%C3%A9");
  // & and = would split the query, and either quote would end the href attribute.
  EXPECT_EQ(EscapeHelpKeyword("x&y=\"z'"), "x%26y%3D%22z%27");

  const QString link = HelpLinkHtml("wmadllnotfound", THelpCategory::kAudio);
  EXPECT_TRUE(link.startsWith("<a href=\"qmklink://" + QString(kHelpHost)));
  EXPECT_TRUE(link.contains("<strong>Click here for an HELP</strong></a> (open web page)<br>"));
  // A keyword of only blanks yields no link.
  EXPECT_EQ(HelpLinkHtml("  ", THelpCategory::kData), "");
  // A hostile keyword stays inside the attribute.
  const QString hostile = HelpLinkHtml("\"><script>x</script>", THelpCategory::kData);
  EXPECT_FALSE(hostile.contains("<script>"));
  // Exactly one anchor shows the injected quote neither closed the first link nor opened another.
  EXPECT_EQ(hostile.count("<a "), 1);
}

TEST(LogHtml, OnlyHelpLinksOpen) {
  const QString help = QString(kHelpLinkScheme) + HelpLinkAddress("x", THelpCategory::kData);
  const auto target = LinkClickTarget(help);
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->scheme(), "https");
  EXPECT_EQ(target->host(), kHelpHost);
  // The scheme matches regardless of case.
  EXPECT_TRUE(LinkClickTarget("QMKLINK://" + QString(kHelpHost) + "/dynamic/x").has_value());
  EXPECT_TRUE(LinkClickTarget("qmklink://http://" + QString(kHelpHost) + "/page").has_value());
  const char* refused[] = {
      "http://help.quillmark.org/page",          // not a help link
      "file:///etc/passwd",
      "qmklink://file:///etc/passwd",
      "qmklink://evil.example/dynamic/common",
      "qmklink://help.quillmark.org.evil.example/x",
      "qmklink://user@help.quillmark.org/x",
      "qmklink://help.quillmark.org:8080/x",
      "qmklink://javascript:alert(1)",
      "qmklink://ftp://help.quillmark.org/x",
      "about:blank",
      "",
  };
  // Other hosts, a look-alike domain, user info, a port, other schemes and empty text all give no
  // target.
  for (const char* href : refused) EXPECT_FALSE(LinkClickTarget(href).has_value()) << href;
}
