// The mark of a page that could not be rendered: the failure's message, framed, in the page's place.
// The print preview and the printer draw it across the printable area, the page view across the part
// of the page in sight.
#pragma once

#include <QRectF>

#include "zot_interface.h"

class QPainter;

namespace zot {

// Draws the mark of `failure` for a page whose place is `page`, sized by the place as a page would be:
// the frame a tenth of the place's shorter side in from its edges, the text a fortieth of its height
// high (no more than a twentieth of its width). The text is never smaller than the painter's own font
// shows on its device, and it is laid out whole: wrapped inside the frame where the words fit there,
// else in a column as wide as its widest word, centred on the place and standing across its edges.
// It stays inside `bounds` (the widget, or the printable area), where it is moved to when centring
// would take it out.
void IVDrawFailedPage(QPainter& painter, const QRectF& page, const QRectF& bounds, ZOTIFResult failure);

}  // namespace zot
