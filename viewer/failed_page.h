// The mark of a page that could not be rendered: the failure's message, framed, in the page's place.
// The print preview draws it across the printable area, the page view across the page in sight.
#pragma once

#include <QRectF>

#include "zot_interface.h"

class QPainter;

namespace zot {

// Draws the mark of `failure` across `area`, sized by the area as a page would be: the frame a tenth
// of its width in from the edges, a line of text a fortieth of its height high.
void IVDrawFailedPage(QPainter& painter, const QRectF& area, ZOTIFResult failure);

}  // namespace zot
