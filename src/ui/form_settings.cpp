/*
 * Builds the settings dialog from two tables, SettingsPages and SettingControls. Each page gets a
 * menu row and a scrollable page; each control is built by kind and registered by name in
 * controls_, or as a row of the one shared warnings tree. LoadValues fills the widgets from the
 * settings, and Values reads them back. Apply stores the language and the control values, then
 * re-shows the values the settings corrected, and emits the changed keys. Every question, message,
 * text input, folder pick and send-form run goes through prompts_, whose empty slots get dialogs
 * owned by this window. The language page's tools create, delete, edit, submit and compare
 * language files.
 */
#include "ui/form_settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "localization/difference_report.h"
#include "localization/language_folder.h"
#include "localization/language_submission.h"
#include "ui/accessible_names.h"
#include "ui/form_language_windows.h"
#include "ui/form_select_folder.h"

namespace qmk::ui {
namespace {

using K = TControlKind;

// Sets the object name and hands the widget back, so a widget can be created and named in one
// expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// A question text in one line.
QString OneLine(QString text) {
  // CRLF is replaced first, so the pair becomes one space, not two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

QLabel* WrappingLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  return label;
}

// Write method items: fixed texts, the same in every language.
const char* const kWriteMethods[] = {"DAO (Disc at once)", "TAO (Track at once)"};

// Indexed by page number minus one: page 1 gets the computer icon, page 7 the warning icon.
const QStyle::StandardPixmap kPageIcons[] = {
    QStyle::SP_ComputerIcon,       QStyle::SP_FileDialogDetailedView, QStyle::SP_DriveCDIcon,
    QStyle::SP_FileDialogInfoView, QStyle::SP_MediaVolume,            QStyle::SP_FileDialogContentsView,
    QStyle::SP_MessageBoxWarning,
};

}  // namespace

TFormSettings::TFormSettings(config::TSettings& settings, localization::TLanguageTables& tables, int page,
                             QWidget* parent, TSettingsPrompts prompts)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      settings_(settings),
      tables_(tables),
      prompts_(std::move(prompts)),
      menu_(Named(new QListWidget, "ListViewMenu")),
      pages_(new QStackedWidget) {
  setObjectName(QStringLiteral("FormSettings"));
  // An editor outlives this window, so it asks with its own question box
  // unless the caller answers the questions.
  editorAsk_ = prompts_.ask;
  // Each empty prompt slot below gets a default that opens a dialog owned by this window.
  if (!prompts_.ask) prompts_.ask = DefaultYesNo(this);
  if (!prompts_.message) prompts_.message = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
  if (!prompts_.input) {
    prompts_.input = [this](const QString& title, const QString& prompt, QString& text) {
      bool ok = false;
      text = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, QString(), &ok);
      return ok;
    };
  }
  if (!prompts_.pickFolder) {
    prompts_.pickFolder = [this](const QString& caption, const QString& start) {
      return TFormSelectFolder::Pick(start, caption, this);
    };
  }
  // By default the send form runs as a modal dialog.
  if (!prompts_.runSendForm) prompts_.runSendForm = [](TFormSendLanguage& form) { form.exec(); };

  menu_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  menu_->setAccessibleName(SpokenName(TSpokenName::kSettingsPages));
  menu_->setIconSize(QSize(16, 16));
  // Menu rows and stack pages are added in the same order, so menu row i shows stack page i;
  // ShowPage and the currentRowChanged handler rely on this.
  for (const TSettingsPage& entry : SettingsPages()) {
    auto* item = new QListWidgetItem(style()->standardIcon(kPageIcons[entry.number - 1]), Text3(entry.captionKey));
    item->setData(Qt::UserRole, entry.number);
    menu_->addItem(item);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(BuildPage(entry));
    pages_->addWidget(scroll);
  }
  // The menu is as wide as its widest caption plus 24 pixels, and never narrower than 160.
  menu_->setFixedWidth(std::max(160, menu_->sizeHintForColumn(0) + 24));

  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = Named(buttons->addButton(Text3("61"), QDialogButtonBox::AcceptRole), "ButtonOK");
  QPushButton* cancel = Named(buttons->addButton(Text3("62"), QDialogButtonBox::RejectRole), "ButtonCancel");
  QPushButton* apply = Named(buttons->addButton(Text3("63"), QDialogButtonBox::ApplyRole), "ButtonApply");
  // OK applies and closes, Apply stores but keeps the window open, and Cancel closes without
  // storing.
  connect(ok, &QPushButton::clicked, this, [this] {
    Apply();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
  // A menu row is turned back into its page number through the UserRole data; row -1 (no
  // selection) is ignored.
  connect(menu_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) ShowPage(menu_->item(row)->data(Qt::UserRole).toInt());
  });

  auto* body = new QHBoxLayout;
  body->addWidget(menu_);
  body->addWidget(pages_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addWidget(buttons);

  // Order matters: values load only after every control exists, since SetValue looks widgets up in
  // controls_ and warnings_. The size is fitted last, once all pages are built.
  LoadValues();
  FillLanguageList();
  ShowPage(page);
  FitToScreen();
}

// Reads section "3" from this window's tables_ object.
QString TFormSettings::Text3(const char* key) const {
  return QString::fromStdString(tables_.GetLanguageText("3", key));
}

// Page 2 is the language page. Every other page stacks the controls of SettingControls whose page
// matches, in table order.
QWidget* TFormSettings::BuildPage(const TSettingsPage& page) {
  if (page.number == 2) return BuildLanguagePage();
  auto* panel = new QWidget;
  panel->setObjectName(page.panel);
  auto* layout = new QVBoxLayout(panel);
  // Pages 3 (data) and 5 (audio) start with a bold drive name and drive letter. Both labels are
  // kept so SetDrive updates both pages.
  if (page.number == 3 || page.number == 5) {
    const bool data = page.number == 3;
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(Text3(data ? "54" : "56")), 0, 0);
    grid->addWidget(new QLabel(Text3(data ? "55" : "57")), 1, 0);
    QLabel* name = Named(new QLabel, data ? "LabelDeviceDATA" : "LabelDeviceAUDIO");
    QLabel* letter = Named(new QLabel, data ? "LabelDriveLetterValueDATA" : "LabelDriveLetterValueAUDIO");
    for (QLabel* label : {name, letter}) {
      QFont font = label->font();
      font.setBold(true);
      label->setFont(font);
    }
    grid->addWidget(name, 0, 1);
    grid->addWidget(letter, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    driveNames_.push_back(name);
    driveLetters_.push_back(letter);
  }
  // A control with a nonempty tab name goes on that tab sheet. The first such control creates the
  // page's tab widget, and each new tab name adds a sheet with its own layout.
  std::map<std::string, QVBoxLayout*> tabs;
  QTabWidget* tabWidget = nullptr;
  for (const TSettingControl& control : SettingControls()) {
    if (control.page != page.number) continue;
    QVBoxLayout* target = layout;
    if (*control.tab) {
      if (!tabWidget) {
        tabWidget = Named(new QTabWidget, page.number == 4 ? "PageControlVolumeName" : "PageControlAudioVolumeName");
        layout->addWidget(tabWidget);
      }
      auto it = tabs.find(control.tab);
      if (it == tabs.end()) {
        auto* sheet = Named(new QWidget, control.tab);
        const std::string tab = control.tab;
        // Tab captions: "75" for the volume-name sheet, "84" for the audio volume-name sheet, "85"
        // for any other.
        const char* caption = tab == "TabSheetVolumeNameName" ? "75" : tab == "TabSheetAudioVolumeNameName" ? "84" : "85";
        tabWidget->addTab(sheet, Text3(caption));
        it = tabs.emplace(tab, new QVBoxLayout(sheet)).first;
      }
      target = it->second;
    }
    // BuildControl returns nullptr for every warning row after the first, and those add nothing
    // here.
    if (QWidget* widget = BuildControl(control)) target->addWidget(widget);
  }
  for (auto& [name, tabLayout] : tabs) tabLayout->addStretch();
  if (tabWidget) tabWidget->setCurrentIndex(0);
  layout->addStretch();
  return panel;
}

// Returns a container with the caption and the editing widget. Value widgets are registered in
// controls_ under their control name, and that map is what SetValue and Values work on.
QWidget* TFormSettings::BuildControl(const TSettingControl& control) {
  const QString caption = *control.captionKey ? Text3(control.captionKey) : QString();
  auto* box = new QWidget;
  auto* row = new QVBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  switch (control.kind) {
    case K::kCheck: {
      // The caption is a wrapping label beside the box, so long
      // translations break into lines instead of widening the page.
      auto* check = Named(new QCheckBox, control.control);
      auto* label = WrappingLabel(caption);
      label->setBuddy(check);
      label->installEventFilter(this);
      // Clicking this label toggles its box through eventFilter.
      checkCaptions_[label] = check;
      auto* line = new QHBoxLayout;
      line->addWidget(check, 0, Qt::AlignTop);
      line->addWidget(label, 1);
      row->addLayout(line);
      controls_[control.control] = check;
      // This box alone shows a notice when toggled. isVisible and filling_ keep it silent while
      // LoadValues or Apply fill the widgets.
      if (std::string(control.control) == "CheckBoxInitializeASPI_InternalFirst") {
        connect(check, &QCheckBox::toggled, this, [this] {
          if (isVisible() && !filling_) prompts_.message(Text3("106"));
        });
      }
      break;
    }
    case K::kOpacityBar:
    case K::kCacheBar: {
      const bool cache = control.kind == K::kCacheBar;
      const std::string name = control.control;
      // A control whose name contains "AUDIO" gets the audio label names.
      const bool audio = name.find("AUDIO") != std::string::npos;
      auto* label = Named(new QLabel(caption), cache ? (audio ? "LabelDriveCacheSizeAUDIO" : "LabelDriveCacheSize")
                                                     : "LabelDropFormTransparentIntensity");
      label->setWordWrap(true);
      auto* slider = Named(new QSlider(Qt::Horizontal), control.control);
      slider->setRange(control.minimum, control.maximum);
      slider->setTickPosition(QSlider::TicksBelow);
      // Cache bars tick every 10 steps, opacity bars every step of their table entry.
      slider->setTickInterval(cache ? 10 : control.step);
      slider->setPageStep(10);
      row->addWidget(label);
      auto* line = new QHBoxLayout;
      line->addWidget(slider, 1);
      if (cache) {
        auto* value = Named(new QLabel, audio ? "LabelDriveCacheSizeDimensionAUDIO" : "LabelDriveCacheSizeDimension");
        // Reserves room for "128 MByte", so the layout does not shift as the text changes.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("128 MByte")) + 4);
        cacheLabels_[name] = value;
        connect(slider, &QSlider::valueChanged, value,
                [value](int position) { value->setText(QString::fromStdString(CacheSizeText(position))); });
        line->addWidget(value);
      }
      row->addLayout(line);
      controls_[control.control] = slider;
      break;
    }
    case K::kSpin: {
      auto* line = new QHBoxLayout;
      auto* label = WrappingLabel(caption);
      auto* spin = Named(new QSpinBox, control.control);
      spin->setRange(control.minimum, control.maximum);
      spin->setSingleStep(control.step);
      line->addWidget(label, 1);
      line->addWidget(spin);
      row->addLayout(line);
      controls_[control.control] = spin;
      break;
    }
    case K::kEdit:
    case K::kFolder: {
      row->addWidget(WrappingLabel(caption));
      auto* edit = Named(new QLineEdit, control.control);
      controls_[control.control] = edit;
      if (control.kind == K::kFolder) {
        auto* line = new QHBoxLayout;
        line->addWidget(edit, 1);
        // The button opens the folder picker for the EditWAVPath field (ButtonWAVPathClick).
        auto* pick = Named(new QPushButton(Text3("98")), "ButtonWAVPath");
        connect(pick, &QPushButton::clicked, this, &TFormSettings::ButtonWAVPathClick);
        line->addWidget(pick);
        row->addLayout(line);
      } else {
        row->addWidget(edit);
      }
      break;
    }
    case K::kRadio: {
      auto* group = Named(new QGroupBox(caption), control.control);
      auto* groupLayout = new QVBoxLayout(group);
      auto* buttons = new QButtonGroup(group);
      // One radio per index from 0 to maximum, taken from kWriteMethods. The button id is the
      // index, and the object name is the control name plus "Item" and the index, e.g. "…Item1".
      for (int i = 0; i <= control.maximum; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(kWriteMethods[i]));
        radio->setObjectName(QStringLiteral("%1Item%2").arg(QLatin1String(control.control)).arg(i));
        buttons->addButton(radio, i);
        groupLayout->addWidget(radio);
      }
      row->addWidget(group);
      controls_[control.control] = group;
      break;
    }
    case K::kMemo: {
      row->addWidget(WrappingLabel(caption));
      // The memo shows a fixed text from section "3" under textKey, is read-only and is never
      // registered, so it holds no setting.
      auto* memo = Named(new QPlainTextEdit(QString::fromStdString(tables_.GetLanguageText("3", control.textKey))),
                         control.control);
      memo->setReadOnly(true);
      memo->setAccessibleName(OneLine(caption));
      memo->setMinimumHeight(140);
      row->addWidget(memo);
      break;
    }
    case K::kWarningRow: {
      // Every warning row shares one tree. The first row's box holds the tree; each later row
      // deletes its own box and returns nullptr, adding only an item.
      if (!warnings_) {
        warnings_ = Named(new QTreeWidget, "VirtualStringTreeWarningMessages");
        warnings_->setColumnCount(1);
        warnings_->setHeaderLabels({Text3("72")});
        warnings_->setAccessibleName(Text3("72"));
        warnings_->setToolTip(Text3("73"));
        warnings_->setRootIsDecorated(false);
        warnings_->setMinimumHeight(300);
        row->addWidget(warnings_);
      } else {
        delete box;
        box = nullptr;
      }
      auto* item = new QTreeWidgetItem(warnings_, {OneLine(QString::fromStdString(
                                                       tables_.GetLanguageText("17", control.textKey)))});
      // UserRole holds the setting key that SetValue and Values match on; UserRole + 1 keeps the
      // table's minimum.
      item->setData(0, Qt::UserRole, QString::fromLatin1(control.settingKey));
      item->setData(0, Qt::UserRole + 1, control.minimum);
      item->setToolTip(0, item->text(0));
      break;
    }
  }
  // Desktops here have no autoplay to intercept: the stored option stays, unseen.
  if (box && std::string(control.control) == "CheckBoxAutoPlayCDDisable") box->setVisible(false);
  // A control is spoken as the caption shown beside it.
  const auto built = controls_.find(control.control);
  // Only registered widgets get the one-line caption as their accessible name; a control with no
  // caption keeps none.
  if (built != controls_.end() && !caption.isEmpty()) built->second->setAccessibleName(OneLine(caption));
  return box;
}

QWidget* TFormSettings::BuildLanguagePage() {
  auto* panel = Named(new QWidget, "PanelLanguage");
  auto* layout = new QHBoxLayout(panel);
  languages_ = Named(new QListWidget, "ListBoxLanguages");
  languages_->setAccessibleName(SpokenName(TSpokenName::kLanguages));
  // Sorted, so list order is alphabetical whatever order FillLanguageList adds the names in.
  languages_->setSortingEnabled(true);
  languages_->setToolTip(Text3("4"));
  layout->addWidget(languages_, 1);
  // A double-click takes the clicked language at once: apply and close.
  connect(languages_, &QListWidget::itemDoubleClicked, this, [this] {
    Apply();
    accept();
  });
  auto* tools = new QVBoxLayout;
  struct TTool {
    const char* name;
    const char* caption;
    const char* hint;
    QStyle::StandardPixmap icon;
    void (TFormSettings::*slot)();
  };
  const TTool kTools[] = {
      {"ToolButtonLanNew", "5", "6", QStyle::SP_FileIcon, &TFormSettings::ToolButtonLanNewClick},
      {"ToolButtonLanDelete", "7", "8", QStyle::SP_TrashIcon, &TFormSettings::ToolButtonLanDeleteClick},
      {"ToolButtonLanModify", "9", "10", QStyle::SP_FileDialogDetailedView, &TFormSettings::ToolButtonLanModifyClick},
      {"ToolButtonLanSubmit", "11", "12", QStyle::SP_ArrowForward, &TFormSettings::ToolButtonLanSubmitClick},
      {"ToolButtonCheckDifferencesBetweenLanguages", "102", "103", QStyle::SP_FileDialogContentsView,
       &TFormSettings::ToolButtonCheckDifferencesBetweenLanguagesClick},
  };
  for (const TTool& tool : kTools) {
    auto* button = Named(new QToolButton, tool.name);
    button->setText(Text3(tool.caption));
    button->setToolTip(Text3(tool.hint));
    button->setIcon(style()->standardIcon(tool.icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button, &QToolButton::clicked, this, tool.slot);
    tools->addWidget(button);
  }
  tools->addStretch();
  layout->addLayout(tools);
  return panel;
}

// A released mouse button on a check caption toggles its box, unless the box is disabled. Other
// watched objects are only used as a lookup key and never match. The event always goes on to
// QDialog.
bool TFormSettings::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto it = checkCaptions_.find(static_cast<QLabel*>(watched));
    if (it != checkCaptions_.end() && it->second->isEnabled()) it->second->toggle();
  }
  return QDialog::eventFilter(watched, event);
}

void TFormSettings::LoadValues() {
  // filling_ tells handlers that the program, not the user, is changing the values.
  filling_ = true;
  const TControlValues values = ControlValuesFrom(settings_);
  for (const auto& [key, value] : values) SetValue(key, value);
  filling_ = false;
}

// Returns false for an unknown key, a control with no widget, an unhandled widget type, or a
// warning row not found. Check boxes and warning rows are checked only for "1".
bool TFormSettings::SetValue(const std::string& valueKey, const std::string& value) {
  const TSettingControl* control = FindSettingControl(valueKey);
  if (!control) return false;
  const QString text = QString::fromStdString(value);
  if (control->kind == K::kWarningRow) {
    for (int i = 0; i < warnings_->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = warnings_->topLevelItem(i);
      if (item->data(0, Qt::UserRole).toString().toStdString() == valueKey) {
        item->setCheckState(0, value == "1" ? Qt::Checked : Qt::Unchecked);
        return true;
      }
    }
    return false;
  }
  QWidget* widget = controls_.count(control->control) ? controls_.at(control->control) : nullptr;
  if (!widget) return false;
  if (auto* check = qobject_cast<QCheckBox*>(widget)) check->setChecked(value == "1");
  else if (auto* slider = qobject_cast<QSlider*>(widget)) {
    // QSlider clamps to its range. The cache text is set directly because valueChanged does not
    // fire when the value is unchanged.
    slider->setValue(text.toInt());
    if (cacheLabels_.count(control->control)) {
      cacheLabels_.at(control->control)->setText(QString::fromStdString(CacheSizeText(slider->value())));
    }
  } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) spin->setValue(text.toInt());
  else if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setText(text);
  else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    const auto radios = group->findChildren<QRadioButton*>();
    const int index = text.toInt();
    // A radio index outside the buttons (or text that is not a number, read as 0 when no buttons
    // exist) changes nothing.
    if (index >= 0 && index < radios.size()) radios[index]->setChecked(true);
  } else {
    return false;
  }
  return true;
}

// Turns every registered widget into its text value: "1"/"0" for boxes, numbers for bars and
// spins, and the checked radio's index. Warning rows are added under their setting keys.
TControlValues TFormSettings::Values() const {
  TControlValues values;
  for (const auto& [name, widget] : controls_) {
    std::string value;
    if (auto* check = qobject_cast<QCheckBox*>(widget)) value = check->isChecked() ? "1" : "0";
    else if (auto* slider = qobject_cast<QSlider*>(widget)) value = std::to_string(slider->value());
    else if (auto* spin = qobject_cast<QSpinBox*>(widget)) value = std::to_string(std::max(0, spin->value()));
    else if (auto* edit = qobject_cast<QLineEdit*>(widget)) value = edit->text().toStdString();
    else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      const auto radios = group->findChildren<QRadioButton*>();
      // "0" when no radio is checked; if several were checked, the last one wins.
      value = "0";
      for (int i = 0; i < radios.size(); ++i) {
        if (radios[i]->isChecked()) value = std::to_string(i);
      }
    }
    values[name] = value;
  }
  for (int i = 0; warnings_ && i < warnings_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = warnings_->topLevelItem(i);
    values[item->data(0, Qt::UserRole).toString().toStdString()] = item->checkState(0) == Qt::Checked ? "1" : "0";
  }
  return values;
}

QStringList TFormSettings::Apply() {
  QStringList changed;
  // The language: the selected entry, or the first one.
  if (languages_->count() > 0) {
    // With no current entry the first listed language is used; names are stored upper-case.
    QListWidgetItem* item = languages_->currentItem() ? languages_->currentItem() : languages_->item(0);
    const std::string name = item->text().toUpper().toStdString();
    tables_.SetLanguage(name, false);
    const std::string current = tables_.CurrentLanguageName();
    // The stored name is the one the tables report after switching, so a name that SetLanguage did
    // not take is never written.
    if (settings_.Text("0.4") != current) {
      settings_.SetText("0.4", current);
      changed << QStringLiteral("0.4");
    }
  }
  // ApplyControlValues returns the keys whose stored value changed, and these are added to the
  // list.
  for (const std::string& key : ApplyControlValues(Values(), settings_)) changed << QString::fromStdString(key);
  // Show what was stored (a corrected folder or pause).
  filling_ = true;
  const TControlValues stored = ControlValuesFrom(settings_);
  // The settings may correct these two values while storing them, so they are read back; filling_
  // keeps the check-box notice quiet.
  for (const char* key : {"EditWAVPath", "SpinEditPauseBetweenAudioTracks"}) SetValue(key, stored.at(key));
  filling_ = false;
  emit Applied(changed);
  return changed;
}

// The name and letter appear on both drive pages, the letter with a colon: "E" becomes "E:", and
// an empty letter stays empty.
void TFormSettings::SetDrive(const QString& name, const QString& letter) {
  for (QLabel* label : driveNames_) label->setText(name);
  for (QLabel* label : driveLetters_) label->setText(letter.isEmpty() ? QString() : letter + QLatin1Char(':'));
}

// An unknown page number falls back to the first row. The blocker stops setCurrentRow from calling
// ShowPage again through currentRowChanged.
void TFormSettings::ShowPage(int page) {
  int row = 0;
  for (int i = 0; i < menu_->count(); ++i) {
    if (menu_->item(i)->data(Qt::UserRole).toInt() == page) row = i;
  }
  currentPage_ = menu_->item(row)->data(Qt::UserRole).toInt();
  {
    const QSignalBlocker blocker(menu_);
    menu_->setCurrentRow(row);
  }
  pages_->setCurrentIndex(row);
  setWindowTitle(Text3("0") + QStringLiteral(" - ") + menu_->item(row)->text());
}

// Example: the largest page hint 500×600 with a 160-pixel menu gives 720×690. On a screen 700
// pixels high the height is cut to 660; the result is never below 560×420.
void TFormSettings::FitToScreen() {
  // The largest page decides the size, so longer translations widen the
  // window; a small screen gets scroll bars instead.
  QSize needed(0, 0);
  for (int i = 0; i < pages_->count(); ++i) {
    auto* scroll = static_cast<QScrollArea*>(pages_->widget(i));
    needed = needed.expandedTo(scroll->widget()->sizeHint());
  }
  needed += QSize(menu_->width() + 60, 90);
  if (QScreen* screen = this->screen()) {
    needed = needed.boundedTo(screen->availableGeometry().size() - QSize(20, 40));
  }
  resize(needed.expandedTo(QSize(560, 420)));
}

void TFormSettings::ButtonWAVPathClick() {
  auto* edit = static_cast<QLineEdit*>(controls_.at("EditWAVPath"));
  const QString chosen = prompts_.pickFolder(Text3("99"), edit->text());
  // Cancel ("-1"), an empty answer or a path that is not a folder leaves the field as it was.
  if (chosen == QStringLiteral("-1") || chosen.isEmpty() || !QFileInfo(chosen).isDir()) return;
  // A trailing slash is added: "/music" becomes "/music/".
  edit->setText(chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/'));
}

QStringList TFormSettings::Languages() const {
  QStringList names;
  for (int i = 0; i < languages_->count(); ++i) names << languages_->item(i)->text();
  return names;
}

QString TFormSettings::SelectedLanguage() const {
  return languages_->currentItem() ? languages_->currentItem()->text() : QString();
}

// The match ignores case, and a name that is not listed leaves the selection as it was.
void TFormSettings::SelectLanguage(const QString& name) {
  const auto found = languages_->findItems(name.toUpper(), Qt::MatchFixedString);
  if (!found.isEmpty()) languages_->setCurrentItem(found.first());
}

void TFormSettings::FillLanguageList() {
  const localization::TLanguageList list =
      localization::FillLanguageList(tables_.LanguagesFolder(), tables_.CurrentLanguageName());
  languages_->clear();
  for (const std::string& name : list.names) languages_->addItem(QString::fromStdString(name));
  // selected is -1 when no entry should be selected.
  if (list.selected >= 0) SelectLanguage(QString::fromStdString(list.names[list.selected]));
}

void TFormSettings::ToolButtonLanNewClick() {
  QString typed;
  // Cancelling the name input ends here, and so does an empty result from
  // CreateLanguageFromEnglish; otherwise the new language is listed, selected and opened for
  // editing.
  if (!prompts_.input(Text3("16"), Text3("17"), typed)) return;
  const std::string name = localization::CreateLanguageFromEnglish(tables_, typed.toStdString(), prompts_.ask);
  if (name.empty()) return;
  FillLanguageList();
  SelectLanguage(QString::fromStdString(name));
  ToolButtonLanModifyClick();
}

void TFormSettings::ToolButtonLanDeleteClick() {
  // The list is refilled only when the deletion succeeded.
  if (localization::DeleteLanguage(tables_, SelectedLanguage().toStdString(), prompts_.ask)) FillLanguageList();
}

void TFormSettings::ToolButtonLanModifyClick() {
  const QString name = SelectedLanguage();
  std::string text;
  // Nothing opens when no language is selected or its text cannot be read.
  if (name.isEmpty() || !localization::ReadLanguageForEditing(tables_, name.toStdString(), text)) return;
  // The editor lives on its own, also after this window has closed.
  auto* editor = new TFormEditLanguage(tables_, name, QString::fromStdString(text), editorAsk_);
  editor->show();
  emit EditorOpened(editor);
}

void TFormSettings::ToolButtonLanSubmitClick() {
  std::string name;
  // When no language can be submitted, only a message appears. Otherwise the form lives on the
  // stack and runs through runSendForm.
  if (!localization::TakeLanguageToSubmit(SelectedLanguage().toStdString(), name)) {
    prompts_.message(Text3("93"));
    return;
  }
  TFormSendLanguage form(tables_, QString::fromStdString(name), this, prompts_.message);
  prompts_.runSendForm(form);
}

void TFormSettings::ToolButtonCheckDifferencesBetweenLanguagesClick() {
  std::string reportPath;
  // A message appears only when the report was written; the report's path goes into it.
  if (!localization::WriteDifferenceReport(tables_, SelectedLanguage().toStdString(), reportPath)) return;
  prompts_.message(QString::fromStdString(localization::DifferenceReportMessage(tables_, reportPath)));
}

}  // namespace qmk::ui
