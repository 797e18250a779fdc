// PanelDiscSpace: how full each kind of disc would be, painted from the
// compilation's pure capacity panel result.
#pragma once

#include <QFrame>
#include <QString>

#include "compilation/capacity_panel.h"

class QLabel;

namespace qmk::app {

class TDiscSpacePanel : public QFrame {
  Q_OBJECT

 public:
  explicit TDiscSpacePanel(QWidget* parent = nullptr);
  void Show(const compilation::TCapacityPanel& panel);
  // Captions from the language tables.
  void ApplyLanguageTexts();

  // The label's text with the colour names of the language files made
  // readable by the rich-text renderer ("clRed" -> red).
  static QString LabelHtml(const std::string& text);

 private:
  struct TMedium {
    QFrame* panel = nullptr;
    QLabel* caption = nullptr;
    QLabel* percent = nullptr;
  };
  TMedium AddMedium(const QString& suffix);
  void PaintMedium(TMedium& medium, compilation::TPanelColour colour);

  QLabel* totalData_;
  QLabel* totalAudio_;
  QLabel* totalFiles_;
  QLabel* totalDirs_;
  TMedium dataCd_, audioCd_, dvd_, dvdDl_, bluRay_, hdDvd_, current_;
};

}  // namespace qmk::app
