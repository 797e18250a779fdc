/*
 * Runs a confirmation through its three settings and the warning dialog. RequestFor builds the
 * dialog's texts from the confirmation's language keys and the shared button captions of section
 * 17. Confirm and ConfirmOrChoose both skip the dialog when the suppress flag is set. Otherwise
 * they store the check box and the answer once the dialog returns.
 */
#include "localization/confirmation.h"

#include "localization/language_text.h"

namespace qmk::localization {

namespace {

TWarningRequest RequestFor(config::TSettings& settings, config::TConfirmation which,
                           const std::vector<std::string>& messageValues) {
  const config::TConfirmationKeys& keys = config::ConfirmationKeys(which);
  TWarningRequest request;
  request.caption = GetLanguageText(keys.captionSection, keys.captionKey);
  request.message = GetLanguageTextWithValues(keys.messageSection, keys.messageKey, messageValues);
  request.initialChecked = settings.Bool(keys.initialCheck);
  request.checkBoxCaption = GetLanguageText("17", "3");
  request.yesCaption = GetLanguageText("17", "0");
  request.noCaption = GetLanguageText("17", "1");
  request.cancelCaption = GetLanguageText("17", "2");
  // Only the two erases and the sessions-found question put the focus on No here.
  request.safeDefault = which == config::TConfirmation::QuickErase || which == config::TConfirmation::NormalErase ||
                        which == config::TConfirmation::SessionsFound;
  return request;
}

}  // namespace

bool Confirm(config::TSettings& settings, config::TConfirmation which, IWarningAsker& asker,
             const std::vector<std::string>& messageValues) {
  const config::TConfirmationKeys& keys = config::ConfirmationKeys(which);
  if (settings.Bool(keys.suppress)) return true;
  const TWarningAnswer answer = asker.ShowWarning(RequestFor(settings, which, messageValues));
  // The check box is stored as it was returned, even together with No. The next call then returns
  // true without asking.
  settings.SetBool(keys.suppress, answer.checked);
  settings.SetBool(keys.answer, answer.yes);
  return answer.yes;
}

TChoice ConfirmOrChoose(config::TSettings& settings, config::TConfirmation which, IWarningAsker& asker,
                        const std::string& alternative) {
  const config::TConfirmationKeys& keys = config::ConfirmationKeys(which);
  if (settings.Bool(keys.suppress)) return TChoice::kYes;
  TWarningRequest request = RequestFor(settings, which, {});
  request.noCaption = alternative;
  // The alternative always gets the focus, whatever the confirmation is.
  request.safeDefault = true;
  const TWarningAnswer answer = asker.ShowWarning(request);
  // Suppression is stored only together with Yes, because a suppressed question answers Yes.
  settings.SetBool(keys.suppress, answer.checked && answer.yes);
  settings.SetBool(keys.answer, answer.yes);
  // Neither Yes nor No means Cancel, Esc or the close box, which gives kCancel.
  return answer.yes ? TChoice::kYes : answer.no ? TChoice::kAlternative : TChoice::kCancel;
}

}  // namespace qmk::localization
