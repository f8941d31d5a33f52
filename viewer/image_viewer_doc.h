// The viewer's single document: the open TIFF file as the user sees it (page, zoom, rotations, the
// page image on display), its open and save paths, and the collector of its engine's completions.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

#include "image_file.h"
#include "settings.h"
#include "status_reporter.h"

namespace zot {

enum : uint32_t {
    IVZOOM_PERCENT = 1,
    IVZOOM_FIT_WIDTH = 2,
    IVZOOM_FIT_HEIGHT = 3,
    IVZOOM_FIT_PAGE = 4,
    IVZOOM_ACTUAL_SIZE = 5
};

// What the display update needs of the page view: its client area and the scroll bars' room.
struct CIVViewMetrics {
    uint32_t client_width = 0;
    uint32_t client_height = 0;
    uint32_t vertical_bar_width = 0;
    uint32_t horizontal_bar_height = 0;
    bool vertical_bar_shown = false;
    bool horizontal_bar_shown = false;
};

// The fit percentages the page view computes for a page (each 100 until computed) and whether it had
// to raise the fit width or height to its minimum.
struct CIVFitSizes {
    int32_t fit_width_percent = 100;
    int32_t fit_height_percent = 100;
    int32_t fit_page_percent = 100;
    int32_t actual_size_percent = 100;
    uint32_t width_clamped = 0;
    uint32_t height_clamped = 0;
};

// The page's size in square pixels as the library renders it, turned by `rotation` (its attributes are
// those of the turned page): the page's height, or its turned width, is stretched by x / y resolution.
// False when a resolution is 0.
bool IVSquarePixelSize(const CIVPageAttributes& attributes, uint32_t rotation, uint64_t* width, uint64_t* height);

class CImageViewerDoc : public QObject {
    Q_OBJECT

public:
    CImageViewerDoc(const CIVExports* exports, CIVCompletionSink* sink, CIVStatusReporter* reporter,
                    const CIVSettings& settings, QObject* parent = nullptr);
    ~CImageViewerDoc() override;

    bool OnOpenDocument(const QString& path);
    bool OnSaveDocument(const QString& path);
    void OnCloseDocument();
    void OnNewDocument();
    // Save: in place, unless the file under the document's name has gone or is no longer the file that
    // was opened, or its folder cannot be written; then the user is told so and may choose Save As
    // (nothing is written otherwise). A read-only file is only reported.
    bool OnFileSave();
    bool OnFileSaveAs();
    // Save As when `path` is empty; `replace` makes the saved file the document's file.
    bool DoSave(const QString& path, bool replace);
    void CloseImage();
    // 0 / -1 arguments mean the current page, mode, percentage and the page's rotation.
    ZOTIFResult UpdateDisplay(uint32_t page = 0, uint32_t mode = 0, int32_t percent = -1, int32_t rotation = -1);
    void RequestPageExtras(uint32_t page);
    int OnReqFinished(uint32_t request_id, uint32_t word);

    // Before the open file is replaced or the window closes with unsaved rotations: asks `question`
    // (1020 or 1200). Yes saves through Save As and goes on only when that save succeeded; No goes
    // on; Cancel stops. Without unsaved rotations it goes on at once.
    bool SaveModified(uint32_t question);

    // Sets the rotation of `page` (a view command) and marks the rotations unsaved.
    void SetPageRotation(uint32_t page, uint32_t rotation);
    // Makes `page` current and asks for its image.
    ZOTIFResult GoToPage(uint32_t page);
    // Tells the views that the document changed: hint 0 after a file was opened, 1 after a save.
    void UpdateAllViews(int hint) { emit viewsUpdated(hint); }

    // The display state as the view commands change it; each is followed by a display update.
    void set_zoom(uint32_t mode, uint32_t percent)
    {
        zoom_mode_ = mode;
        zoom_percent_ = percent;
    }
    void set_current_page(uint32_t page) { current_page_ = page; }
    // A rotation of 0, 90, 180 or 270 for `page`, leaving the unsaved flag as it is.
    void set_rotation(uint32_t page, uint32_t rotation);
    void set_rotations_unsaved() { rotations_unsaved_ = 1; }
    // The percentage the page is shown at: the fit or actual-size percentage in those modes.
    int32_t effective_percent() const;

    // Seams filled by the window (and by tests): the Save As dialog, the view's metrics, the fit
    // computation of the page view, the printing of a command-line run.
    std::function<bool(QString* name)> save_as_dialog;
    std::function<CIVViewMetrics()> view_metrics;
    std::function<void(uint32_t page, uint32_t rotation)> calc_fit_sizes;
    std::function<bool()> print_pending;

    CIVImageFile& image_file() { return image_file_; }
    bool is_open() const { return is_open_ != 0; }
    uint32_t zoom_mode() const { return zoom_mode_; }
    uint32_t zoom_percent() const { return zoom_percent_; }
    uint32_t current_page() const { return current_page_; }
    uint32_t page_count() const { return page_count_; }
    uint32_t rotation(uint32_t page) const;
    bool rotations_unsaved() const { return rotations_unsaved_ != 0; }
    const ZOTBytes* page_bytes() const { return page_bytes_; }
    // The page asked for last could not be rendered: the view shows a page frame of the display size in
    // its place, marked with the message of page_failure().
    bool shows_failed_page() const { return page_failure_ != ZOTIF_OK; }
    ZOTIFResult page_failure() const { return page_failure_; }
    uint32_t page_width() const { return page_width_; }
    uint32_t page_height() const { return page_height_; }
    // The page image as a QImage (null when none or unreadable).
    QImage page_image() const;
    const QString& path() const { return path_; }
    const QString& title() const { return title_; }

    // The fit percentages of the current page; the view sets them from its fit computation.
    CIVFitSizes fit;

signals:
    // The user-interface thread is about to wait for the library (`text` says for what; the window
    // shows it at once), or is done waiting (empty `text`).
    void busyChanged(const QString& text);
    // A page image arrived; `current` when it answers the latest display request (the view then
    // resets its scroll state).
    void pageImageInstalled(uint32_t request_id, bool current);
    void attributesArrived(uint32_t page);
    void thumbnailArrived(uint32_t page, const QImage& tile, const QString& caption);
    void pageSelected(uint32_t page);
    void imageClosed();
    // The document's file changed name (open, Save As) or became untitled.
    void pathChanged(const QString& path, const QString& title);
    // A save made `path` the document's file; it goes first in the recent-file list.
    void savedAs(const QString& path);
    // Views refresh after a save (hint 1: only page 1's attributes).
    void viewsUpdated(int hint);
    // The first page image of a command-line print run arrived.
    void printRequested();

private:
    void ResetDisplayState();
    void BecomeUntitled();
    void OnAttributesFinished(uint32_t request_id);
    void OnThumbnailFinished(uint32_t request_id);
    void OnPageImageFinished(uint32_t request_id);
    // Whether a collector's answer concerns nobody: the record is gone, or the file closed meanwhile.
    bool AnswersNobody(ZOTIFResult result) const;
    // Reports a page's failure; when the open file itself is gone the document closes (true).
    bool FailPage(ZOTIFResult code);
    bool OpenFileGone() const;
    // How the file under the document's name stands against the file that was opened or last saved;
    // `by_bytes`: its bytes compared even when its state says nothing changed.
    CIVFileChange OpenFileChange(bool by_bytes = false);
    // Tells the user that the document's file has gone or changed; where the opened pages can still be
    // saved (gone, or another file in its place), asks whether to save them and runs Save As on Yes.
    // True only when that save succeeded.
    bool ReportChangedFile(CIVFileChange change);
    // Shows `statement`, asks whether to save the opened file, and runs Save As on Yes; true only when
    // that save succeeded.
    bool OfferSaveAs(const QString& statement);
    // After a failed save: ReportChangedFile when the library refused it because the file changed.
    bool ReportChangeThatRefusedSave();
    void ShowMessage(uint32_t message);
    // The answer to the latest page request failed with `failure`: a frame marked with its message
    // where the page would be.
    void ShowFailedPage(uint32_t request_id, ZOTIFResult failure);
    QSize FailedPageSize();
    void ApplySettings(const CIVSettings& settings);
    void SetPath(const QString& path);

    CIVImageFile image_file_;
    CIVStatusReporter* reporter_;
    uint32_t is_open_ = 0;
    uint32_t zoom_mode_ = IVZOOM_PERCENT;
    uint32_t zoom_percent_ = 100;
    uint32_t current_page_ = 1;
    uint32_t page_count_ = 1;
    std::vector<uint32_t> rotations_;
    uint32_t rotations_unsaved_ = 0;
    const ZOTBytes* page_bytes_ = nullptr;
    uint32_t page_bytes_size_ = 0;
    uint32_t page_height_ = 0;
    uint32_t page_width_ = 0;
    ZOTIFResult page_failure_ = ZOTIF_OK;
    // The page and rotation of the latest page request.
    uint32_t requested_page_ = 0;
    uint32_t requested_rotation_ = 0;
    QString path_;
    QString title_;
    // Set by a save the library refused because the document's file changed while it ran.
    CIVFileChange refused_change_ = CIVFileChange::none;
};

}  // namespace zot
