// Whether anyone can see a window this process opens. Under the offscreen
// and minimal platforms (tests, a run without a display) nobody can, and a
// modal question shown there would wait for an answer that never comes.
#pragma once

namespace qm {

bool windowsAreSeen();

} // namespace qm
