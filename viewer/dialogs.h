// The dialogs that the view commands open (Open and Save As, Zoom To, Go To, File Properties, Image
// Attributes, Startup Settings, printing, About, Help), behind one interface. The window calls only
// this interface; CIVModalDialogs implements it, tests put answers of their own in its place.
#pragma once

#include <QString>

#include <cstdint>

#include "image_viewer_doc.h"

class QWidget;

namespace zot {

class CIVSettings;

// What the Zoom To dialog shows and returns: the zoom mode and percentage (in and out) and the four
// percentages the page view computed for the current page.
struct CIVZoomChoice {
    uint32_t mode = IVZOOM_PERCENT;
    int32_t percent = 100;
    CIVFitSizes fit;
};

class CIVDialogs {
public:
    virtual ~CIVDialogs() = default;

    // Open: `path` receives the chosen file; false when cancelled.
    virtual bool OpenFile(QWidget* parent, QString* path) = 0;
    // Save As: `name` is the proposed name in and the chosen path out; false when cancelled.
    virtual bool SaveAs(QWidget* parent, QString* name) = 0;
    // Zoom To: true when the user confirmed a mode and percentage.
    virtual bool ZoomTo(QWidget* parent, CIVZoomChoice* choice) = 0;
    // Go To: `page` is the current page in and the chosen page (1 .. page_count) out.
    virtual bool GoTo(QWidget* parent, uint32_t page_count, uint32_t* page) = 0;
    virtual void FileProperties(QWidget* parent, CImageViewerDoc& document) = 0;
    // Image Attributes of the current page, sizes first shown in `unit` (0 mm, 1 inch, 2 pixel).
    virtual void ImageAttributes(QWidget* parent, CImageViewerDoc& document, uint32_t unit) = 0;
    // Startup Settings: true when the user confirmed new values in `settings`.
    virtual bool StartupSettings(QWidget* parent, CIVSettings* settings) = 0;
    // Prints the document (every page, or the range chosen in the Print dialog); false when the
    // dialog was cancelled or not every page was printed.
    virtual bool Print(QWidget* parent, CImageViewerDoc& document) = 0;
    // Returns when the preview ends; the window refuses dropped files meanwhile.
    virtual void PrintPreview(QWidget* parent, CImageViewerDoc& document) = 0;
    virtual void PrintSetup(QWidget* parent) = 0;
    virtual void About(QWidget* parent) = 0;
    virtual void Help(QWidget* parent) = 0;
};

}  // namespace zot
