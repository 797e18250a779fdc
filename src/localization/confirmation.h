// The confirmation rule: each confirmation owns three settings (suppress
// flag, initial state of the "don't display again" check box, last answer).
// A suppressed confirmation is skipped and the action proceeds; otherwise the
// question is asked and its check box and answer are remembered.
#pragma once

#include <string>
#include <vector>

#include "config/setting_keys.h"
#include "config/settings.h"

namespace qmk::localization {

struct TWarningRequest {
  std::string caption;
  std::string message;
  bool initialChecked = false;
  std::string checkBoxCaption;  // 17.3
  std::string yesCaption;       // 17.0
  std::string noCaption;        // 17.1
  std::string cancelCaption;    // 17.2
  // The question could cost data (an erase, a burn that hides earlier
  // sessions): Enter and the focus are on No, not on Yes.
  bool safeDefault = false;
};

struct TWarningAnswer {
  bool yes = false;      // No, Cancel and the close box all count as not Yes
  bool checked = false;  // the check box as last stored
  bool no = false;       // No itself was chosen (not Cancel, Esc or the close box)
};

// Shows the warning dialog (the windows provide it; tests script it).
class IWarningAsker {
 public:
  virtual ~IWarningAsker() = default;
  virtual TWarningAnswer ShowWarning(const TWarningRequest& request) = 0;
};

// A confirmation whose No button offers another way ahead: `alternative`
// is its caption, and it has the focus. Suppressed questions answer Yes.
enum class TChoice { kYes, kAlternative, kCancel };
TChoice ConfirmOrChoose(config::TSettings& settings, config::TConfirmation which, IWarningAsker& asker,
                        const std::string& alternative);

// True when the action may proceed. `messageValues` fill the message's
// placeholders. The caller saves the settings when it saves them anyway.
bool Confirm(config::TSettings& settings, config::TConfirmation which, IWarningAsker& asker,
             const std::vector<std::string>& messageValues = {});

}  // namespace qmk::localization
