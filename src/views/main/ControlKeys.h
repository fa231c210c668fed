// Which keys a focused control keeps for itself before the window's key
// handling sees them: a control that moves through its own values, rows or
// content with the arrow keys (combo and spin boxes, sliders, scroll areas and
// the lists, tables and text editors built on them, the buttons of an
// exclusive group) keeps Up and Down.
#pragma once

class QWidget;

namespace qm {

// The dynamic property a custom control sets to true to keep the arrow keys.
inline constexpr const char* usesArrowKeysProperty = "qmUsesArrowKeys";

bool controlUsesArrowKeys(const QWidget* control);

} // namespace qm
