// Print preview: the paper drawn at screen size, the page drawn as on the printer.
#include "print_preview_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_parts.h"
#include "image_viewer_doc.h"
#include "page_printer.h"
#include "platform/string_table.h"
#include "screen_fit.h"

namespace zot {

namespace {

enum : uint32_t { kClose = 58112, kNext = 58114, kPrev = 58115, kPrint = 58116 };

// The paper scaled into the widget; the page is painted in printer pixels through the scale.
class PreviewCanvas : public QWidget {
public:
    PreviewCanvas(CIVPagePrinter& page_printer, const QPrinter& printer, const uint32_t& page)
        : page_printer_(page_printer), printer_(printer), page_(page)
    {
        // Small enough for the dialog, frame and all, to fit a work area of about 400 scaled pixels high
        // (an 800 x 600 screen at 150 %, a 1280 x 800 one at 200 %, less a task bar); the paper is drawn
        // as large as the canvas lets it.
        setMinimumSize(200, 240);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        Paint();
        // The box of a page that failed opens once this painting is over.
        if (page_printer_.failure_unreported())
            QMetaObject::invokeMethod(this, [this] { page_printer_.ReportFailure(); }, Qt::QueuedConnection);
    }

private:
    void Paint()
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
        const QRectF paper = printer_.paperRect(QPrinter::DevicePixel);
        const QRectF printable = printer_.pageRect(QPrinter::DevicePixel);
        if (paper.width() <= 0 || paper.height() <= 0)
            return;
        const double scale = std::min((width() - 20) / paper.width(), (height() - 20) / paper.height());
        const QSizeF shown = paper.size() * scale;
        painter.translate((width() - shown.width()) / 2, (height() - shown.height()) / 2);
        painter.fillRect(QRectF(QPointF(0, 0), shown), Qt::white);
        painter.scale(scale, scale);
        painter.translate(printable.topLeft() - paper.topLeft());
        painter.setClipRect(QRectF(QPointF(0, 0), printable.size()));
        page_printer_.OnPrint(painter, printer_, page_, true);
    }

    CIVPagePrinter& page_printer_;
    const QPrinter& printer_;
    const uint32_t& page_;
};

QString button_text(uint32_t id)
{
    return CIVStringTable::LoadMenu(id);
}

}  // namespace

CIVPrintPreviewDlg::CIVPrintPreviewDlg(CImageViewerDoc& document, CIVPagePrinter& page_printer,
                                       const QPrinter& printer, uint32_t page, QWidget* parent)
    : QDialog(parent), document_(document), page_(page)
{
    setWindowTitle(CIVStringTable::Load(57609).section(u'\n', 1));
    auto* bar = new QHBoxLayout;
    for (uint32_t id : {kPrint, kNext, kPrev, kClose}) {
        auto* button = IVNewItem<QPushButton>(id);
        button->setText(button_text(id));
        button->setAutoDefault(false);
        bar->addWidget(button);
    }
    page_label_ = new QLabel;
    bar->addWidget(page_label_);
    bar->addStretch();
    canvas_ = new PreviewCanvas(page_printer, printer, page_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(canvas_, 1);
    IVResizeWithinScreen(this, QSize(560, 720));

    connect(button(kNext), &QPushButton::clicked, this, &CIVPrintPreviewDlg::OnNextPage);
    connect(button(kPrev), &QPushButton::clicked, this, &CIVPrintPreviewDlg::OnPrevPage);
    connect(button(kClose), &QPushButton::clicked, this, &QDialog::reject);
    connect(button(kPrint), &QPushButton::clicked, this, [this] {
        print_requested_ = true;
        accept();
    });
    UpdateControls();
}

QPushButton* CIVPrintPreviewDlg::button(uint32_t id) const
{
    return IVDlgItem<QPushButton>(this, id);
}

void CIVPrintPreviewDlg::ShowPage(uint32_t page)
{
    if (page < 1 || page > document_.page_count() || page == page_)
        return;
    page_ = page;
    UpdateControls();
    canvas_->update();
}

void CIVPrintPreviewDlg::OnNextPage()
{
    ShowPage(page_ + 1);
}

void CIVPrintPreviewDlg::OnPrevPage()
{
    ShowPage(page_ - 1);
}

void CIVPrintPreviewDlg::UpdateControls()
{
    button(kNext)->setEnabled(page_ < document_.page_count());
    button(kPrev)->setEnabled(page_ > 1);
    page_label_->setText(CIVStringTable::Load(61446).arg(page_));
}

}  // namespace zot
