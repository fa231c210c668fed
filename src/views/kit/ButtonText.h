// Texts for controls that read "&" as the mark of a keyboard mnemonic
// (buttons, actions, tabs, group boxes, message-box buttons, labels with a
// buddy): Qt hides the "&" and binds Alt and the next character to the
// control. This application never means a mnemonic by "&" there, and stored
// text (event, company and stage names, web labels) must never make one.
#pragma once

#include <QString>

namespace qm {

// The text for such a control so that it shows as given and binds nothing:
// every "&" doubled.
QString noMnemonic(const QString& text);

// What such a control shows for its text: "&&" as "&", a lone "&" dropped.
// Buttons that paint their own text paint this.
QString shownText(const QString& controlText);

} // namespace qm
