// The print window: the formatting options of the compilation listing, a
// live preview of the listing, and print, print preview, page setup, print
// to PDF and save as HTML.
#pragma once

#include <QDialog>
#include <QPrinter>
#include <array>
#include <functional>

#include "compilation/compilation.h"
#include "config/settings.h"
#include "ui/listing_html.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTextBrowser;
class QTextDocument;

namespace qmk::ui {

class TFormPrint : public QDialog {
  Q_OBJECT

 public:
  // `isSelected` tells which nodes are selected in the main window's list.
  TFormPrint(compilation::TCompilation& compilation, config::TSettings& settings, TIsSelected isSelected,
             QWidget* parent = nullptr);

  // The main window's volume name box (the title falls back to the audio
  // disc title template when it is blank).
  void SetVolumeName(const QString& name) { volumeName_ = name; }
  // Called after the options were copied back on close, to save the file.
  void SetSaveConfiguration(std::function<void()> save) { saveConfiguration_ = std::move(save); }

  // The options as the controls show them.
  TListingOptions Options() const;
  // The document as last built.
  const std::string& Html() const { return html_; }
  // The expanded title with the current time stamp.
  std::string DocumentTitle() const;

  // Builds the document into the preview (nothing before the first show).
  void Rebuild();
  // Prints the current document on `printer` with the listing's margins,
  // header and footer.
  void PrintOn(QPrinter* printer);
  bool PrintToPdf(const QString& path);
  // Writes the document next to `path` first, then renames it into place.
  bool SaveHtml(const QString& path);
  // At the top of the screen, centred across it: where the window opens.
  void PlaceAtTopCentre();

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing by any means copies the options back and saves them.
  void done(int result) override;

 private:
  struct TStyleControls {
    QCheckBox* shown;
    QPushButton* colour;
    QFontComboBox* face;
    QSpinBox* size;
    QPushButton* background;
    QCheckBox* bold;
    QCheckBox* italic;
    QCheckBox* underline;
    QComboBox* align;
  };

  void BuildControls();
  void LoadOptions(const TListingOptions& options);
  QPushButton* MakeColourButton(const QString& name);
  void Print();
  void PrintPreview();
  void PageSetup();
  void Save();
  void Browse();

  compilation::TCompilation& compilation_;
  config::TSettings& settings_;
  TIsSelected isSelected_;
  QString volumeName_;
  std::function<void()> saveConfiguration_;
  bool buildAllowed_ = false;
  bool loading_ = false;
  std::string html_;
  QPrinter printer_;

  QButtonGroup* selection_;
  QLineEdit* title_;
  QSpinBox* border_;
  QSpinBox* padding_;
  QSpinBox* spacing_;
  QPushButton* pageColour_;
  QCheckBox* useImage_;
  QLineEdit* imageFile_;
  std::array<TStyleControls, kListingKindCount> styles_{};
  QTextBrowser* preview_;
};

}  // namespace qmk::ui
