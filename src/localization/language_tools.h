// The translator's tools of the language page, without the windows: a new
// language from the English texts, delete, reading a language for the editor
// and saving the edited text. The windows show the questions these ask and
// the texts they return; every text comes from the language tables.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qmk::localization {

class TLanguageTables;

// Shows a Yes/No question; true for Yes.
using TAskYesNo = std::function<bool(const std::string& question)>;

// New language: the typed name, trimmed and in upper case, gets a file with
// the English texts and becomes the current language (persisted). An
// existing file of that name is replaced only after Yes to key 3.18 followed
// by the name. Returns the new name, or empty when nothing was created: an
// empty name, ENGLISH, a name that is no plain file name (path separators,
// "..", control characters), No, or a failed write.
std::string CreateLanguageFromEnglish(TLanguageTables& tables, std::string_view typedName,
                                      const TAskYesNo& ask);

// Delete: unless `selectedName` is empty or ENGLISH, asks key 3.15 followed
// by the name and on Yes removes the language's file (every spelling of it).
// True when the language was removed. The current texts stay until another
// language is selected.
bool DeleteLanguage(const TLanguageTables& tables, std::string_view selectedName,
                    const TAskYesNo& ask);

// Modify: the whole text of the language's file as UTF-8 (decoded as the
// language's files are read), or false when it has no file or cannot be read.
bool ReadLanguageForEditing(const TLanguageTables& tables, std::string_view name,
                            std::string& text);

// The editor's caption (key 3.13 followed by the name in upper case) and its
// question on closing (key 3.14 followed by the name in upper case).
std::string LanguageEditorCaption(const TLanguageTables& tables, std::string_view name);
std::string LanguageEditorSaveQuestion(const TLanguageTables& tables, std::string_view name);

// Saves the editor's text as "<NAME>.INI" (lines ended by CR LF, replacing the
// language's file in whatever spelling it had) and makes it the current
// language (persisted), so the edits show at once. False when it could not be
// saved; the language is then not selected.
bool SaveEditedLanguage(TLanguageTables& tables, std::string_view name, std::string_view text);

}  // namespace qmk::localization
