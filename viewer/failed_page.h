// The mark of a page that could not be rendered: the failure's message, framed, in the page's place.
// The print preview and the printer draw it across the printable area, the page view across the part
// of the page in sight.
#pragma once

#include <QRectF>
#include <QString>

#include "zot_interface.h"

class QPainter;

namespace zot {

// Draws the mark of `failure` for a page whose place is `page`, sized by the place as a page would be:
// the frame a tenth of the place's shorter side in from its edges, the text a fortieth of its height
// high (no more than a twentieth of its width), and no smaller than the painter's own font shows on
// its device. The text is laid out whole, broken between words (in Japanese, after kana or a sign and
// before a word): wrapped inside the frame where its words fit there, else in a column as wide as its
// widest word and holding at least about six characters, centred on the place and standing across its
// edges. It stays inside `bounds` (the widget, or the printable area), where it is moved to when
// centring would take it out; only bounds too small to hold it at that size make it smaller, as large
// as fits.
void IVDrawFailedPage(QPainter& painter, const QRectF& page, const QRectF& bounds, ZOTIFResult failure);
// The same mark with the text `message`.
void IVDrawFailedPageMessage(QPainter& painter, const QRectF& page, const QRectF& bounds,
                             const QString& message);

}  // namespace zot
