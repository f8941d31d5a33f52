// The thumbnail pane: one 128 x 128 tile per page captioned "page/count", the current page selected;
// a click on a tile shows that page. Thumbnails are asked for only for the tiles in sight.
#pragma once

#include <QIcon>
#include <QImage>
#include <QListWidget>

#include <cstdint>

namespace zot {

class CImageViewerDoc;

class CThumbnailView : public QListWidget {
    Q_OBJECT

public:
    static constexpr int kTileSize = 128;

    explicit CThumbnailView(CImageViewerDoc& document, QWidget* parent = nullptr);

    // One item per page, each showing the grey placeholder, then the visible ones asked for. 0.
    int InitItems(uint32_t page_count);
    void ResetItems();
    // Puts page `page`'s tile in place (the first tile creates every item). 0, or 1 on failure.
    int SetThumbnail(uint32_t page, const QImage& tile, const QString& caption);
    // Selects `page`'s tile and scrolls it fully into sight. Always 1.
    int SelectPage(uint32_t page);
    // Asks the document for the thumbnails of the tiles that intersect the pane.
    void RequestVisible();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnItemChanged();

    CImageViewerDoc& document_;
    QIcon placeholder_;
};

}  // namespace zot
