/*
 * Passes the collected paths to the compilation inside a TBusyBracket. Its constructor starts bulk
 * adding and the wait cursor, and its destructor undoes both in reverse order, so a return or an
 * exception never leaves either on.
 */
#include "ui/hand_over.h"

#include <QApplication>
#include <QCursor>

#include "compilation/playlists.h"

namespace qmk::ui {

namespace {

class TBusyBracket {
 public:
  explicit TBusyBracket(compilation::TBulkAdding& bulk) : bulk_(bulk) {
    bulk_.BeginBulkAdding(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TBusyBracket() {
    QApplication::restoreOverrideCursor();
    bulk_.EndBulkAdding();
  }

 private:
  compilation::TBulkAdding& bulk_;
};

}  // namespace

void HandOverPaths(compilation::TCompilation& compilation, compilation::TBulkAdding& bulk,
                   const std::vector<std::string>& paths, TAddOrder order) {
  TBusyBracket bracket(bulk);
  // FirstLast skips the playlist check and hands the whole list to AddPathList.
  if (order == TAddOrder::FirstLast) {
    compilation::AddPathList(compilation, paths);
    return;
  }
  if (compilation::ExpandPlaylists(compilation, paths)) return;
  for (const auto& path : paths) compilation.AddPath(path);
}

}  // namespace qmk::ui
