/*
 * Builds a dark palette and applies it, with the Fusion style, to the whole application when the
 * scheme named is "dark". DarkPalette only builds the palette; ApplyColourScheme is the only part
 * that changes the application's look.
 */
#include "app/colour_scheme.h"

#include <QApplication>
#include <QStyleFactory>
#include <cstring>

namespace qmk::app {

QPalette DarkPalette() {
  const QColor window(0x2b, 0x2b, 0x2b);
  const QColor base(0x1e, 0x1e, 0x1e);
  const QColor text(0xe6, 0xe6, 0xe6);
  const QColor disabled(0x80, 0x80, 0x80);
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, disabled);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, Qt::red);
  palette.setColor(QPalette::Light, QColor(0x45, 0x45, 0x45));
  palette.setColor(QPalette::Midlight, QColor(0x3a, 0x3a, 0x3a));
  palette.setColor(QPalette::Mid, QColor(0x25, 0x25, 0x25));
  palette.setColor(QPalette::Dark, QColor(0x19, 0x19, 0x19));
  palette.setColor(QPalette::Shadow, Qt::black);
  palette.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
  palette.setColor(QPalette::LinkVisited, QColor(0xb4, 0x8c, 0xff));
  palette.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  // setColor without a group fills every group, so only these three text roles differ when
  // disabled; every other role keeps its colour in the disabled state.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, disabled);
  }
  return palette;
}

bool ApplyColourScheme(const char* name) {
  // A null name, or any spelling other than exactly "dark" (case matters), returns false and
  // leaves the style and palette untouched.
  if (!name || std::strcmp(name, "dark") != 0) return false;
  // Fusion draws everything from the palette; native styles may not.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  // The palette is set after the style. If Fusion cannot be created, the dark palette is still
  // laid over the current style.
  QApplication::setPalette(DarkPalette());
  return true;
}

}  // namespace qmk::app
