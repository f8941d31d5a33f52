// Print preview of one page at a time: the page on its paper as the printer will print it, rendered
// at the printer's geometry; Next and Previous page through the document, Print leaves the preview
// for the Print dialog.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QPrinter;
class QPushButton;

namespace zot {

class CImageViewerDoc;
class CIVPagePrinter;

class CIVPrintPreviewDlg : public QDialog {
    Q_OBJECT

public:
    // Starts at `page`; draws through `page_printer`, which keeps the rendered page between repaints.
    CIVPrintPreviewDlg(CImageViewerDoc& document, CIVPagePrinter& page_printer, const QPrinter& printer,
                       uint32_t page, QWidget* parent = nullptr);

    uint32_t page() const { return page_; }
    void ShowPage(uint32_t page);
    void OnNextPage();
    void OnPrevPage();
    // The user asked to print from the preview.
    bool print_requested() const { return print_requested_; }

    QPushButton* button(uint32_t id) const;
    QWidget* canvas() const { return canvas_; }

private:
    void UpdateControls();

    CImageViewerDoc& document_;
    uint32_t page_;
    bool print_requested_ = false;
    QWidget* canvas_ = nullptr;
    QLabel* page_label_ = nullptr;
};

}  // namespace zot
