// The properties window of one compilation item: name, source path, a link
// that opens the file with its program, type, size, modification time,
// attributes and, for folders, what lies below them.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

#include "compilation/compilation.h"

namespace qmk::ui {

// Opens a file with the program the desktop associates with it; never a shell.
using TOpenUrl = std::function<bool(const QUrl&)>;

// For an audio file: what the audio CD writes for its track, editable. The
// fields show the edit, else the file's tags; `apply` gets the edit when
// the user changed a field (texts equal to the tags count as not set).
struct TTrackEditor {
  compilation::TTrackEdit edit;
  std::string tagTitle, tagPerformer;
  std::function<void(const compilation::TTrackEdit&)> apply;
};

class TFormProperties : public QDialog {
  Q_OBJECT

 public:
  // Non-modal and destroyed on close; centred over `parent`.
  explicit TFormProperties(const compilation::TQueueNode& node, QWidget* parent = nullptr,
                           TOpenUrl openUrl = {}, TTrackEditor track = {});

  // "dd mm yyyy hh:nn:ss" of a date-time value.
  static QString ModifiedText(double dateTime);

 private:
  void AddRow(const char* captionKey, const QString& value, const char* objectName);
  void AddTrackEditor(TTrackEditor track);
  QString path_;
  TOpenUrl openUrl_;
};

}  // namespace qmk::ui
