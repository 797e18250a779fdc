// The print window: a live preview that follows the options, print to PDF
// (first page turned into a PNG), save as HTML, and the options stored on close.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "listing_fixture.h"
#include "qt_test_app.h"
#include "ui/form_print.h"

using namespace qmk;

TEST(FormPrint, PreviewPdfHtmlAndStoredOptions) {
  test::TestApp();
  compilation::TCompilation compilation;
  test::FillListingTree(compilation);
  config::TSettings settings;
  int saves = 0;
  ui::TFormPrint form(compilation, settings, {});
  form.SetSaveConfiguration([&] { ++saves; });
  EXPECT_TRUE(form.Html().empty());  // nothing is built before the window is shown
  form.show();
  ASSERT_TRUE(test::WaitFor([&] { return form.isVisible(); }, 5000));
  EXPECT_NE(form.Html().find(">song.mp3<"), std::string::npos);
  EXPECT_EQ(form.Html().find("MANUALLY CREATED"), std::string::npos);

  // Ticking the path column rebuilds the preview at once.
  auto* path = form.findChild<QCheckBox*>("CheckBoxPath");
  ASSERT_NE(path, nullptr);
  path->click();
  EXPECT_NE(form.Html().find("MANUALLY CREATED"), std::string::npos);
  EXPECT_TRUE(form.findChild<QTextBrowser*>("WebBrowserPrint")->toPlainText().contains("MANUALLY CREATED"));
  auto* title = form.findChild<QLineEdit*>("EditTitle");
  title->clear();
  QTest::keyClicks(title, "My <discs>");
  EXPECT_NE(form.Html().find("My &lt;discs&gt;"), std::string::npos);
  test::SaveScreenshot(form, "form_print");

  QTemporaryDir dir;
  const QString html = dir.filePath("listing.html");
  QFile(html).open(QIODevice::WriteOnly);  // an older file is replaced whole
  ASSERT_TRUE(form.SaveHtml(html));
  QFile saved(html);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().toStdString(), form.Html());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
  EXPECT_FALSE(form.SaveHtml(dir.filePath("missing/listing.html")));

  const QString pdf = dir.filePath("listing.pdf");
  ASSERT_TRUE(form.PrintToPdf(pdf));
  const QString shots = QString(QMK_BINARY_DIR) + "/screenshots";
  QDir().mkpath(shots);
  QProcess pdftoppm;
  pdftoppm.start("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf, shots + "/listing_pdf"});
  ASSERT_TRUE(pdftoppm.waitForFinished(60000));
  EXPECT_EQ(pdftoppm.exitCode(), 0);
  EXPECT_TRUE(QFile::exists(shots + "/listing_pdf.png"));
  QProcess pdftotext;
  pdftotext.start("pdftotext", {pdf, "-"});
  ASSERT_TRUE(pdftotext.waitForFinished(60000));
  const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
  EXPECT_TRUE(text.contains("song.mp3"));
  EXPECT_TRUE(text.contains("Page 1 of 1"));

  form.PlaceAtTopCentre();
  EXPECT_EQ(form.y(), form.screen()->availableGeometry().top());
  QTest::keyClick(&form, Qt::Key_Escape);  // closing by Escape stores the options as well
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(settings.Bool("8.18"));
  EXPECT_EQ(settings.Text("8.1"), "My <discs>");
}
