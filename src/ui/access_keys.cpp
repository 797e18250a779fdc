/*
 * Gives each text of a group an access-key letter that no other text in the group uses, ignoring
 * case. WithAccessKeys does the choosing. The two AssignAccessKeys overloads collect texts from
 * buttons, or from a menu bar and its menus, run them through it and set the results back.
 */
#include "ui/access_keys.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

namespace qmk::ui {

namespace {

QString Plain(QString text) {
  // A text set earlier already carries its key: start from what it shows.
  QString plain;
  for (int i = 0; i < text.size(); ++i) {
    // An '&' is dropped and the character after it kept, so &File gives File and && gives one '&'.
    // A trailing '&' stays.
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

}  // namespace

QStringList WithAccessKeys(const QStringList& texts) {
  QSet<QChar> used;
  QStringList keyed;
  for (const QString& text : texts) {
    const QString plain = Plain(text);
    int chosen = -1;
    // Word starts first, then any letter or digit.
    for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
      for (int i = 0; i < plain.size(); ++i) {
        const QChar c = plain[i];
        // Keys are compared in lower case. Example: Save, Save As and Settings get S, then A (the
        // start of As), then e, since no word start is still free for Settings.
        if (!c.isLetterOrNumber() || used.contains(c.toLower())) continue;
        const bool wordStart = i == 0 || !plain[i - 1].isLetterOrNumber();
        if (pass == 0 && !wordStart) continue;
        chosen = i;
        break;
      }
    }
    QString result;
    for (int i = 0; i < plain.size(); ++i) {
      if (i == chosen) result += QLatin1Char('&');
      result += plain[i];
      if (plain[i] == QLatin1Char('&')) result += QLatin1Char('&');
    }
    if (chosen >= 0) used.insert(plain[chosen].toLower());
    keyed << result;
  }
  return keyed;
}

void AssignAccessKeys(const QList<QAbstractButton*>& buttons) {
  QStringList texts;
  for (QAbstractButton* b : buttons) texts << b->text();
  const QStringList keyed = WithAccessKeys(texts);
  for (int i = 0; i < buttons.size(); ++i) buttons[i]->setText(keyed[i]);
}

void AssignAccessKeys(QMenuBar* bar) {
  QList<QAction*> menus;
  QStringList titles;
  for (QAction* action : bar->actions()) {
    if (action->isSeparator()) continue;
    menus << action;
    titles << action->text();
  }
  const QStringList keyedTitles = WithAccessKeys(titles);
  // Each menu's items form a group of their own, so an item may share its letter with a menu title
  // or with an item of another menu.
  for (int i = 0; i < menus.size(); ++i) {
    menus[i]->setText(keyedTitles[i]);
    QMenu* menu = menus[i]->menu();
    if (!menu) continue;
    QList<QAction*> items;
    QStringList texts;
    for (QAction* item : menu->actions()) {
      if (item->isSeparator()) continue;
      items << item;
      texts << item->text();
    }
    const QStringList keyed = WithAccessKeys(texts);
    for (int j = 0; j < items.size(); ++j) items[j]->setText(keyed[j]);
  }
}

}  // namespace qmk::ui
