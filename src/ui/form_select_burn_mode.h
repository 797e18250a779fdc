// The small window that asks whether a compilation with audio files becomes
// a data disc or an audio CD.
#pragma once

#include <QDialog>
#include <QStyle>

class QToolButton;

namespace qmk::ui {

class TFormSelectBurnMode : public QDialog {
  Q_OBJECT

 public:
  explicit TFormSelectBurnMode(QWidget* parent = nullptr);

 signals:
  void BurnDataChosen();
  void BurnAudioChosen();
  void Cancelled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // `fallback` stands in when the icon theme lacks `icon`; the buttons
  // fall back to the images of the main window's actions.
  QToolButton* AddButton(const QString& name, const char* key, const QString& icon, QStyle::StandardPixmap fallback);
};

}  // namespace qmk::ui
