/*
 * Keeps the spoken names and a few program texts in four languages and picks one by the current
 * language name, with English for any other. It also gives the window role to top-level windows
 * made from the program's own direct QWidget subclasses, through an accessibility factory. It
 * names a tool bar's overflow button as well.
 */
#include "ui/accessible_names.h"

#include <QAccessibleWidget>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <string>

#include "localization/language_text.h"

namespace qmk::ui {

namespace {

// English, German, Spanish, French.
struct TTexts {
  const char* english;
  const char* german;
  const char* spanish;
  const char* french;
};

TTexts TextsOf(TSpokenName name) {
  switch (name) {
    case TSpokenName::kCompilation: return {"Compilation", "Zusammenstellung", "Compilación", "Compilation"};
    case TSpokenName::kLog: return {"Log", "Protokoll", "Registro", "Journal"};
    case TSpokenName::kFolderTree: return {"Folders", "Ordner", "Carpetas", "Dossiers"};
    case TSpokenName::kFolderContents:
      return {"Files and folders", "Dateien und Ordner", "Archivos y carpetas", "Fichiers et dossiers"};
    case TSpokenName::kLocation: return {"Location", "Pfad", "Ubicación", "Emplacement"};
    case TSpokenName::kMoreTools: return {"More tools", "Weitere Werkzeuge", "Más herramientas", "Plus d'outils"};
    case TSpokenName::kClose: return {"Close", "Schließen", "Cerrar", "Fermer"};
    case TSpokenName::kSettingsPages:
      return {"Settings pages", "Einstellungsseiten", "Páginas de ajustes", "Pages des réglages"};
    case TSpokenName::kLanguages: return {"Languages", "Sprachen", "Idiomas", "Langues"};
    case TSpokenName::kProgressLog: return {"Job log", "Auftragsprotokoll", "Registro del trabajo", "Journal de la tâche"};
    case TSpokenName::kHelp: return {"Help", "Hilfe", "Ayuda", "Aide"};
    case TSpokenName::kProgress: return {"Progress", "Fortschritt", "Progreso", "Progression"};
  }
  // Reached only for a value outside the enum; every text is then empty.
  return {"", "", "", ""};
}

// A window built on QWidget itself, not on a dialog or main window class.
bool IsPlainWindow(QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget || !widget->isWindow()) return false;
  const QMetaObject* meta = widget->metaObject();
  while (meta && QByteArray(meta->className()).startsWith("qmk::")) meta = meta->superClass();
  return meta == &QWidget::staticMetaObject && widget->metaObject() != &QWidget::staticMetaObject;
}

QAccessibleInterface* WindowRoleFactory(const QString&, QObject* object) {
  // Returning nullptr leaves the object to Qt's other factories and its default interface.
  if (!IsPlainWindow(object)) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

TTexts TextsOf(TProgramText text) {
  switch (text) {
    case TProgramText::kSaveChanges:
      return {"The compilation has changed. Save it before it is discarded?",
              "Die Zusammenstellung wurde geändert. Vor dem Verwerfen speichern?",
              "La compilación ha cambiado. ¿Guardarla antes de descartarla?",
              "La compilation a été modifiée. L'enregistrer avant de l'abandonner ?"};
    // These texts carry their own '&' access key; kCancel carries none.
    case TProgramText::kSave: return {"&Save", "&Speichern", "&Guardar", "&Enregistrer"};
    case TProgramText::kDiscard: return {"&Discard", "&Verwerfen", "&Descartar", "&Abandonner"};
    case TProgramText::kCancel: return {"Cancel", "Abbrechen", "Cancelar", "Annuler"};
    case TProgramText::kSaved:
      return {"Project saved: %1", "Projekt gespeichert: %1", "Proyecto guardado: %1", "Projet enregistré : %1"};
  }
  return {"", "", "", ""};
}

QString InLanguage(const TTexts& texts) {
  const std::string language = localization::CurrentLanguageName();
  const char* text = texts.english;
  // Only these exact names select a translation; any other language name gets English.
  if (language == "DEUTSCH") text = texts.german;
  if (language == "ESPANOL") text = texts.spanish;
  if (language == "FRANCAIS") text = texts.french;
  return QString::fromUtf8(text);
}

}  // namespace

QString ProgramText(TProgramText text) { return InLanguage(TextsOf(text)); }

QString SpokenName(TSpokenName name) { return InLanguage(TextsOf(name)); }

void NameToolBarExtension(QToolBar* bar) {
  // The button is looked up by its object name. When the bar has no such child, nothing happens.
  if (auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
    more->setAccessibleName(SpokenName(TSpokenName::kMoreTools));
    more->setToolTip(more->accessibleName());
  }
}

void InstallWindowRoles() { QAccessible::installFactory(WindowRoleFactory); }

}  // namespace qmk::ui
