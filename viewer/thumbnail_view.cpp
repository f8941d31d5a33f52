// Thumbnail pane on a list widget in icon mode.
#include "thumbnail_view.h"

#include <QPixmap>
#include <QScrollBar>
#include <QSignalBlocker>

#include "image_viewer_doc.h"

namespace zot {

namespace {

// Shows one list item per page and keeps the selection in step with the document in both
// directions. SetThumbnail creates the items when the first tile arrives, and RequestVisible asks
// the document for the pages in sight after a scroll, a resize or a selection. A selection by the
// user goes to the document through OnItemChanged, while changes made from code block the list's
// signals so that they do not come back as page requests. Pages count from 1 and list rows from 0.
const QColor kGrey(0xC0, 0xC0, 0xC0);

}  // namespace

CThumbnailView::CThumbnailView(CImageViewerDoc& document, QWidget* parent) : QListWidget(parent), document_(document)
{
    setViewMode(QListView::IconMode);
    setIconSize(QSize(kTileSize, kTileSize));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setWrapping(true);
    setSpacing(4);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, kGrey);
    setPalette(colours);

    QPixmap placeholder(kTileSize, kTileSize);
    placeholder.fill(kGrey);
    placeholder_ = QIcon(placeholder);

    connect(this, &QListWidget::itemSelectionChanged, this, &CThumbnailView::OnItemChanged);
    // Dragging the thumb asks when it is let go; every other scroll (arrows, page clicks, keys, the
    // pane following the selection) asks at once.
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &CThumbnailView::RequestVisible);
    // valueChanged also fires all through a drag, which would ask for each tile passed on the way;
    // sliderReleased covers that case.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!verticalScrollBar()->isSliderDown())
            RequestVisible();
    });
}

int CThumbnailView::InitItems(uint32_t page_count)
{
    ResetItems();
    if (page_count == 0)
        return 0;
    const QSignalBlocker quiet(this);
    for (uint32_t page = 1; page <= page_count; ++page) {
        auto* item = new QListWidgetItem(placeholder_, QString::asprintf("%u/%u", page, page_count));
        item->setData(Qt::UserRole, page);
        item->setTextAlignment(Qt::AlignHCenter);
        addItem(item);
    }
    return 0;
}

void CThumbnailView::ResetItems()
{
    const QSignalBlocker quiet(this);
    clear();
}

int CThumbnailView::SetThumbnail(uint32_t page, const QImage& tile, const QString& caption)
{
    // An empty list gets its items here. Page 0, or a page past the document's count, still finds
    // no item below and gives 1.
    if (static_cast<uint32_t>(count()) < page) {
        InitItems(document_.page_count());
        RequestVisible();
    }
    QListWidgetItem* entry = item(static_cast<int>(page) - 1);
    if (entry == nullptr || tile.isNull())
        return 1;
    const QSignalBlocker quiet(this);
    entry->setIcon(QIcon(QPixmap::fromImage(tile)));
    entry->setData(Qt::UserRole, page);
    entry->setSelected(page == document_.current_page());
    entry->setText(caption);
    return 0;
}

int CThumbnailView::SelectPage(uint32_t page)
{
    if (page < 1 || page > static_cast<uint32_t>(count()))
        return 1;
    QListWidgetItem* entry = item(static_cast<int>(page) - 1);
    {
        // The page is already the document's; the selection must not start another display update.
        const QSignalBlocker quiet(this);
        setCurrentItem(entry);
        entry->setSelected(true);
    }
    scrollToItem(entry, QAbstractItemView::EnsureVisible);
    // Scrolling has asked already where the bar moved; this covers the case where the tile was in
    // sight and nothing scrolled.
    RequestVisible();
    return 1;
}

void CThumbnailView::RequestVisible()
{
    // Rows stand for page numbers below, so the items have to match the open document's pages one
    // to one.
    if (!document_.is_open() || static_cast<uint32_t>(count()) != document_.page_count())
        return;
    // Qt puts off laying out new or resized items; without this the rectangles tested below could
    // be out of date.
    executeDelayedItemsLayout();
    const QRect client = viewport()->rect();
    bool found = false;
    for (int index = 0; index < count(); ++index) {
        if (visualItemRect(item(index)).intersects(client)) {
            found = true;
            document_.RequestPageExtras(static_cast<uint32_t>(index) + 1);
        } else if (found) {
            // Tiles run in page order, so those in sight form one run and the first one outside
            // ends it.
            break;
        }
    }
}

void CThumbnailView::OnItemChanged()
{
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.isEmpty())
        return;
    const uint32_t page = selected.first()->data(Qt::UserRole).toUInt();
    if (page != document_.current_page())
        document_.GoToPage(page);
}

void CThumbnailView::wheelEvent(QWheelEvent* event)
{
    QListWidget::wheelEvent(event);
    RequestVisible();
}

void CThumbnailView::resizeEvent(QResizeEvent* event)
{
    // The base class lays the tiles out for the new size first; a larger pane can uncover tiles
    // without any scrolling.
    QListWidget::resizeEvent(event);
    RequestVisible();
}

}  // namespace zot
