#include "localization/confirmation.h"

#include "localization/language_text.h"

namespace qmk::localization {

bool Confirm(config::TSettings& settings, config::TConfirmation which, IWarningAsker& asker,
             const std::vector<std::string>& messageValues) {
  const config::TConfirmationKeys& keys = config::ConfirmationKeys(which);
  if (settings.Bool(keys.suppress)) return true;
  TWarningRequest request;
  request.caption = GetLanguageText(keys.captionSection, keys.captionKey);
  request.message = GetLanguageTextWithValues(keys.messageSection, keys.messageKey, messageValues);
  request.initialChecked = settings.Bool(keys.initialCheck);
  request.checkBoxCaption = GetLanguageText("17", "3");
  request.yesCaption = GetLanguageText("17", "0");
  request.noCaption = GetLanguageText("17", "1");
  request.cancelCaption = GetLanguageText("17", "2");
  const TWarningAnswer answer = asker.ShowWarning(request);
  settings.SetBool(keys.suppress, answer.checked);
  settings.SetBool(keys.answer, answer.yes);
  return answer.yes;
}

}  // namespace qmk::localization
