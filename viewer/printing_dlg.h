// The Printing dialog of a print job: the document, the printer and the page being printed, with
// Cancel. It is modal while the job runs: the window behind it repaints but takes no input.
#pragma once

#include <QDialog>

#include "page_printer.h"

class QLabel;
class QPushButton;

namespace zot {

class CIVPrintingDlg : public QDialog, public CIVPrintProgress {
    Q_OBJECT

public:
    // The dialog resource, and the ids of the labels of the document, the printer and the page.
    static constexpr uint32_t kDialog = 30721;
    enum : uint32_t { kDocumentName = 3100, kPrinterName = 3101, kPageNumber = 3102 };

    explicit CIVPrintingDlg(QWidget* parent = nullptr);

    void Begin(const QString& document, const QString& printer, uint32_t page_count) override;
    void Page(uint32_t page) override;
    void ProcessEvents() override;
    bool cancelled() const override { return cancelled_; }
    void End(const std::vector<uint32_t>& failed, bool cancelled) override;

    // Cancel, the Escape key and the window's close button: the job ends after the current page.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* document_;
    QLabel* printer_;
    QLabel* page_;
    QPushButton* cancel_;
    uint32_t page_count_ = 0;
    bool cancelled_ = false;
};

}  // namespace zot
