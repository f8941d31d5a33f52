// The viewer's dialogs as the commands open them. Each runs modally on the user-interface thread:
// the window behind it takes no input, while the dialog's own event loop keeps delivering worker
// completions, so the page view, thumbnails and status panes go on updating behind it.
#pragma once

#include "dialogs.h"

namespace zot {

class CImageViewerApp;

class CIVModalDialogs : public CIVDialogs {
public:
    explicit CIVModalDialogs(CImageViewerApp& app) : app_(app) {}

    bool OpenFile(QWidget* parent, QString* path) override;
    bool SaveAs(QWidget* parent, QString* name) override;
    bool ZoomTo(QWidget* parent, CIVZoomChoice* choice) override;
    bool GoTo(QWidget* parent, uint32_t page_count, uint32_t* page) override;
    void FileProperties(QWidget* parent, CImageViewerDoc& document) override;
    void ImageAttributes(QWidget* parent, CImageViewerDoc& document, uint32_t unit) override;
    bool StartupSettings(QWidget* parent, CIVSettings* settings) override;
    // The Print dialog (none in a command-line print run, which prints every page), then the pages
    // of the chosen range at the printer's geometry.
    bool Print(QWidget* parent, CImageViewerDoc& document) override;
    // One page at a time from the current page; when it closes on another page, that page becomes
    // the current one and is shown.
    void PrintPreview(QWidget* parent, CImageViewerDoc& document) override;
    void PrintSetup(QWidget* parent) override;
    void About(QWidget* parent) override;
    void Help(QWidget* parent) override;

private:
    // Open (`open`) or Save As, proposing `*path` for Save As; the chosen file in `*path` when accepted.
    bool RunFileDialog(bool open, QWidget* parent, QString* path);

    CImageViewerApp& app_;
};

}  // namespace zot
