// A window made smaller than what it holds: what its layout holds, but for the buttons that end it,
// moved into a scroll area, the buttons kept below it.
#pragma once

#include <QSize>

class QWidget;

namespace zot {

// Lets the top-level `window`, whose layout needs more than `room`, be made as small as `room`: what
// its layout holds scrolls, and its button boxes stay whole below it, in a row. Gives the scroll area the width
// the content needs where `room` is that wide, so that only the height scrolls. False where the
// window has no layout, or scrolls already.
bool IVScrollContent(QWidget* window, QSize room);

}  // namespace zot
