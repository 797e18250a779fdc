// Access keys (the underlined letter of Alt+letter) for texts that come from
// the language files, which carry none: each text of a group gets a letter
// no other text of the group uses, the first letter of a word when it can.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QMenu;
class QMenuBar;

namespace qmk::ui {

// `texts` with an "&" before the chosen letter of each; a literal "&" is
// doubled so it shows as it stands. A text that has no free letter left
// stays without a key.
QStringList WithAccessKeys(const QStringList& texts);

// The same for the captions of buttons shown together.
void AssignAccessKeys(const QList<QAbstractButton*>& buttons);

// The menu bar's titles, and the items of each of its menus.
void AssignAccessKeys(QMenuBar* bar);

}  // namespace qmk::ui
