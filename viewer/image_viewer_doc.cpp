// Document: open, save, display update and completion handling.
#include "image_viewer_doc.h"

#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

#include "platform/bmp_image.h"
#include "platform/file_system.h"
#include "platform/string_table.h"

namespace zot {

namespace {

constexpr int kTileSize = 128;

// The thumbnail pane's tile: the thumbnail centred on light grey.
QImage make_tile(const QImage& thumbnail)
{
    QImage tile(kTileSize, kTileSize, QImage::Format_RGB32);
    tile.fill(QColor(0xC0, 0xC0, 0xC0));
    if (!thumbnail.isNull()) {
        QPainter painter(&tile);
        // A thumbnail larger than the tile (the library never sends one) starts at the corner.
        painter.drawImage(std::max(0, (kTileSize - thumbnail.width()) / 2),
                          std::max(0, (kTileSize - thumbnail.height()) / 2), thumbnail);
    }
    return tile;
}

// The tile of a page whose thumbnail could not be made: an empty page on the grey.
QImage make_placeholder_tile()
{
    QImage tile = make_tile(QImage());
    QPainter painter(&tile);
    const QRect page(kTileSize / 2 - 36, kTileSize / 2 - 48, 72, 96);
    painter.fillRect(page, Qt::white);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(page.adjusted(0, 0, -1, -1));
    return tile;
}

// Stand-in size of a failed page's frame when nothing is known of the page or of the one before it.
constexpr uint32_t kFailedPageSide = 400;

struct WaitCursor {
    WaitCursor()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
};

}  // namespace

bool IVSquarePixelSize(const CIVPageAttributes& attributes, uint32_t rotation, uint64_t* width, uint64_t* height)
{
    const uint64_t x_resolution = attributes.x_resolution;
    const uint64_t y_resolution = attributes.y_resolution;
    if (x_resolution == 0 || y_resolution == 0)
        return false;
    // Computed wide, so that no product wraps.
    *width = attributes.width;
    *height = attributes.height;
    if (x_resolution != y_resolution) {
        if (rotation == 90 || rotation == 270)
            *width = *width * y_resolution / x_resolution;
        else
            *height = *height * x_resolution / y_resolution;
    }
    return true;
}

CImageViewerDoc::CImageViewerDoc(const CIVExports* exports, CIVCompletionSink* sink, CIVStatusReporter* reporter,
                                 const CIVSettings& settings, QObject* parent)
    : QObject(parent), image_file_(exports, sink), reporter_(reporter)
{
    ApplySettings(settings);
    ResetDisplayState();
    title_ = CIVStringTable::Load(61443);
}

CImageViewerDoc::~CImageViewerDoc()
{
    image_file_.Close();
}

void CImageViewerDoc::ApplySettings(const CIVSettings& settings)
{
    switch (settings.DisplayKind) {
    case 0:
        zoom_mode_ = IVZOOM_PERCENT;
        zoom_percent_ = settings.Magnification;
        break;
    case 1: zoom_mode_ = IVZOOM_FIT_PAGE; zoom_percent_ = 100; break;
    case 2: zoom_mode_ = IVZOOM_FIT_WIDTH; zoom_percent_ = 100; break;
    case 3: zoom_mode_ = IVZOOM_FIT_HEIGHT; zoom_percent_ = 100; break;
    case 4: zoom_mode_ = IVZOOM_ACTUAL_SIZE; zoom_percent_ = 100; break;
    default: break;
    }
}

void CImageViewerDoc::ResetDisplayState()
{
    current_page_ = 1;
    page_count_ = 1;
    fit = CIVFitSizes{};
    is_open_ = 0;
    rotations_.clear();
    rotations_unsaved_ = 0;
    page_bytes_ = nullptr;
    page_bytes_size_ = 0;
    page_failure_ = ZOTIF_OK;
    requested_page_ = 0;
    requested_rotation_ = 0;
}

void CImageViewerDoc::SetPath(const QString& path)
{
    path_ = path;
    title_ = path.isEmpty() ? CIVStringTable::Load(61443) : QFileInfo(path).fileName();
    emit pathChanged(path_, title_);
}

void CImageViewerDoc::OnNewDocument()
{
    SetPath(QString());
}

void CImageViewerDoc::BecomeUntitled()
{
    OnNewDocument();
}

uint32_t CImageViewerDoc::rotation(uint32_t page) const
{
    return page >= 1 && page <= rotations_.size() ? rotations_[page - 1] : 0;
}

QImage CImageViewerDoc::page_image() const
{
    return CIVImageFromBmp(page_bytes_, page_bytes_size_);
}

bool CImageViewerDoc::OnOpenDocument(const QString& path)
{
    if (is_open_)
        CloseImage();
    uint32_t count = 0;
    const QByteArray local = path.toLocal8Bit();
    const ZOTIFResult result = image_file_.Open(local.constData(), &count);
    if (result != ZOTIF_OK) {
        reporter_->Report(result);
        BecomeUntitled();
        return false;
    }
    page_count_ = count;
    rotations_.assign(count, 0);
    is_open_ = 1;
    std::string full;
    image_file_.CIVEngine::GetFolder(&full);
    std::string name;
    image_file_.CIVEngine::GetFileName(&name);
    SetPath(QString::fromLocal8Bit((full + name).c_str()));
    return true;
}

CIVFileChange CImageViewerDoc::OpenFileChange(bool by_bytes)
{
    if (!is_open_ || path_.isEmpty())
        return CIVFileChange::none;
    CIVOpenedFile& opened = image_file_.opened_file();
    const std::string path = path_.toLocal8Bit().toStdString();
    return by_bytes ? opened.CompareBytes(path) : opened.Compare(path);
}

bool CImageViewerDoc::ReportChangedFile(CIVFileChange change)
{
    CIVPrompter* prompter = reporter_->prompter();
    if (prompter == nullptr)
        return false;
    // Gone: the message of a missing file; otherwise the file under the name is another one now.
    const QString statement = CIVStringTable::Load(change == CIVFileChange::missing ? 1001 : 1303);
    // Written over in place, the open file reads as the other file now: no name would get the pages
    // that were opened.
    if (change == CIVFileChange::rewritten) {
        prompter->Inform(statement);
        return false;
    }
    // The library still reads the opened file, deleted or not: Save As writes its pages.
    return OfferSaveAs(statement);
}

bool CImageViewerDoc::OfferSaveAs(const QString& statement)
{
    CIVPrompter* prompter = reporter_->prompter();
    if (prompter == nullptr || prompter->AskYesNo(statement + u'\n' + CIVStringTable::Load(1020)) != CIVAnswer::yes)
        return false;
    return OnFileSaveAs();
}

bool CImageViewerDoc::OnSaveDocument(const QString& path)
{
    refused_change_ = CIVFileChange::none;
    const CIVFileChange change = OpenFileChange();
    if (change == CIVFileChange::rewritten) {
        ReportChangedFile(change);
        return false;
    }
    const std::string local = path.toLocal8Bit().toStdString();
    if (CIVCheckWritable(local) != CIVWritable::yes) {
        ShowMessage(1203);
        return false;
    }
    // Once the document's name no longer names the open file, saving under that name writes a new
    // file there, as under any other name.
    const CIVSourceName source = change == CIVFileChange::none ? CIVSourceName::kept : CIVSourceName::lost;
    ZOTIFResult result;
    {
        // A save of many pages takes seconds, and nothing is painted while this thread waits for it.
        WaitCursor wait;
        emit busyChanged(CIVStringTable::Load(1304).arg(QFileInfo(path).fileName()));
        result = image_file_.Save(rotations_.data(), local.c_str(), source);
    }
    emit busyChanged(QString());
    if (result != ZOTIF_OK) {
        // The library refuses a save whose file is not the open one any more, or holds other pages
        // than were opened: when the file went, was replaced or was written over (even so quickly
        // that its times did not move), that is the cause to name, not the refusal's code.
        if (change == CIVFileChange::none)
            refused_change_ = OpenFileChange(true);
        if (refused_change_ == CIVFileChange::none)
            reporter_->Report(result);
        return false;
    }
    rotations_unsaved_ = 0;
    std::fill(rotations_.begin(), rotations_.end(), 0u);
    emit viewsUpdated(1);
    return true;
}

bool CImageViewerDoc::OnFileSave()
{
    if (const CIVFileChange change = OpenFileChange(); change != CIVFileChange::none)
        return ReportChangedFile(change);
    const CIVWritable writable =
        path_.isEmpty() ? CIVWritable::read_only_file : CIVCheckWritable(path_.toLocal8Bit().toStdString());
    if (writable == CIVWritable::read_only_file) {
        ShowMessage(1203);
        return false;
    }
    // The pages can still go to another folder.
    if (writable == CIVWritable::unwritable_folder)
        return OfferSaveAs(CIVStringTable::Load(1203));
    if (DoSave(path_, true))
        return true;
    return ReportChangeThatRefusedSave();
}

bool CImageViewerDoc::OnFileSaveAs()
{
    if (DoSave(QString(), true))
        return true;
    // Saved under the document's own name while its file was being replaced.
    return ReportChangeThatRefusedSave();
}

bool CImageViewerDoc::ReportChangeThatRefusedSave()
{
    const CIVFileChange refused = std::exchange(refused_change_, CIVFileChange::none);
    return refused != CIVFileChange::none && ReportChangedFile(refused);
}

void CImageViewerDoc::ShowMessage(uint32_t message)
{
    if (reporter_->prompter())
        reporter_->prompter()->Inform(CIVStringTable::Load(message));
}

bool CImageViewerDoc::DoSave(const QString& path, bool replace)
{
    QString name = path;
    const bool save_as = name.isEmpty();
    if (save_as) {
        name = path_;
        if (name.isEmpty() && replace) {
            name = title_;
            const int cut = name.indexOf(QRegularExpression(QStringLiteral("[ #%;/\\\\]")));
            if (cut >= 0)
                name.truncate(cut);
        }
        if (!save_as_dialog || !save_as_dialog(&name))
            return false;
    }
    // A failed Save As may clean up only what it created itself: never the open file, never a file
    // that was there before.
    const std::string local = name.toLocal8Bit().toStdString();
    const bool existed = CIVFileExists(local);
    if (!OnSaveDocument(name)) {
        if (save_as && !existed && CIVFileExists(local))
            CIVRemoveFile(local);
        return false;
    }
    if (replace) {
        std::string full;
        std::string file_name;
        if (CIVFullPath(local, &full, &file_name) == ZOTIF_OK)
            SetPath(QString::fromLocal8Bit(full.c_str()));
        else
            SetPath(name);
        emit savedAs(path_);
    }
    return true;
}

void CImageViewerDoc::OnCloseDocument()
{
    CloseImage();
}

void CImageViewerDoc::CloseImage()
{
    if (!is_open_)
        return;
    image_file_.Close();
    ResetDisplayState();
    emit imageClosed();
}

bool CImageViewerDoc::SaveModified(uint32_t question)
{
    if (!is_open_ || !rotations_unsaved_)
        return true;
    CIVPrompter* prompter = reporter_->prompter();
    const CIVAnswer answer = prompter ? prompter->AskYesNoCancel(CIVStringTable::Load(question)) : CIVAnswer::no;
    if (answer == CIVAnswer::cancel)
        return false;
    if (answer == CIVAnswer::yes)
        return OnFileSaveAs();
    return true;
}

void CImageViewerDoc::SetPageRotation(uint32_t page, uint32_t rotation)
{
    if (page < 1 || page > rotations_.size() || rotation % 90 != 0)
        return;
    set_rotation(page, rotation);
    rotations_unsaved_ = 1;
}

void CImageViewerDoc::set_rotation(uint32_t page, uint32_t rotation)
{
    if (page >= 1 && page <= rotations_.size() && rotation % 90 == 0)
        rotations_[page - 1] = rotation % 360;
}

int32_t CImageViewerDoc::effective_percent() const
{
    switch (zoom_mode_) {
    case IVZOOM_FIT_WIDTH: return fit.fit_width_percent;
    case IVZOOM_FIT_HEIGHT: return fit.fit_height_percent;
    case IVZOOM_FIT_PAGE: return fit.fit_page_percent;
    case IVZOOM_ACTUAL_SIZE: return fit.actual_size_percent;
    default: return static_cast<int32_t>(zoom_percent_);
    }
}

ZOTIFResult CImageViewerDoc::GoToPage(uint32_t page)
{
    if (!is_open_ || page < 1 || page > page_count_)
        return ZOTIF_BAD_PARAMETER;
    current_page_ = page;
    return UpdateDisplay(page);
}

ZOTIFResult CImageViewerDoc::UpdateDisplay(uint32_t page, uint32_t mode, int32_t percent, int32_t rotation_arg)
{
    const bool explicit_update = page != 0 || mode != 0 || percent != -1 || rotation_arg != -1;
    if (page == 0)
        page = current_page_;
    if (mode == 0)
        mode = zoom_mode_;
    if (percent == -1)
        percent = static_cast<int32_t>(zoom_percent_);
    const uint32_t rotation = rotation_arg == -1 ? this->rotation(page) : static_cast<uint32_t>(rotation_arg);

    const CIVViewMetrics metrics = view_metrics ? view_metrics() : CIVViewMetrics{};
    if (calc_fit_sizes)
        calc_fit_sizes(page, rotation);

    ZOTIFResult result;
    const bool fit_clamped = (mode == IVZOOM_FIT_WIDTH && fit.width_clamped) ||
                             (mode == IVZOOM_FIT_HEIGHT && fit.height_clamped) ||
                             (mode == IVZOOM_FIT_PAGE && (fit.width_clamped || fit.height_clamped));
    if (mode == IVZOOM_ACTUAL_SIZE) {
        result = image_file_.RequestPageScale(page, -1.0, rotation);
    } else if (mode == IVZOOM_PERCENT || fit_clamped) {
        int32_t effective = percent;
        if (mode == IVZOOM_FIT_WIDTH)
            effective = fit.fit_width_percent;
        else if (mode == IVZOOM_FIT_HEIGHT)
            effective = fit.fit_height_percent;
        else if (mode == IVZOOM_FIT_PAGE)
            effective = fit.fit_page_percent;
        result = image_file_.RequestPageScale(page, effective * 0.01, rotation);
    } else {
        // A bar that is not shown yet will take its room once the fitted page needs it.
        uint32_t box_width = 0;
        uint32_t box_height = 0;
        if (mode == IVZOOM_FIT_WIDTH || mode == IVZOOM_FIT_PAGE) {
            box_width = metrics.client_width;
            if (!metrics.vertical_bar_shown && box_width > metrics.vertical_bar_width)
                box_width -= metrics.vertical_bar_width;
        }
        if (mode == IVZOOM_FIT_HEIGHT || mode == IVZOOM_FIT_PAGE) {
            box_height = metrics.client_height;
            if (!metrics.horizontal_bar_shown && box_height > metrics.horizontal_bar_height)
                box_height -= metrics.horizontal_bar_height;
        }
        result = image_file_.RequestPageFit(page, box_width, box_height, rotation);
    }
    if (result != ZOTIF_OK) {
        reporter_->Report(result);
        return result;
    }
    requested_page_ = page;
    requested_rotation_ = rotation;
    if (explicit_update)
        emit pageSelected(page);
    return ZOTIF_OK;
}

void CImageViewerDoc::RequestPageExtras(uint32_t page)
{
    ZOTIFResult result = image_file_.RequestPageAttributes(page, rotation(page));
    if (result == ZOTIF_OK)
        result = image_file_.RequestThumbnail(page, kTileSize, kTileSize, rotation(page));
    if (result != ZOTIF_OK)
        reporter_->Report(result);
}

bool CImageViewerDoc::AnswersNobody(ZOTIFResult result) const
{
    // With the file open, 5 is the library's own answer for the page (it could not read it).
    return result == ZOTIF_UNKNOWN_ID || (result == ZOTIF_CANNOT_OPEN && !image_file_.is_open());
}

bool CImageViewerDoc::OpenFileGone() const
{
    return is_open_ && !CIVFileExists(path_.toLocal8Bit().toStdString());
}

bool CImageViewerDoc::FailPage(ZOTIFResult code)
{
    reporter_->Report(code);
    if (!OpenFileGone())
        return false;
    BecomeUntitled();
    CloseImage();
    return true;
}

QSize CImageViewerDoc::FailedPageSize()
{
    // The page's own size at the zoom it was asked for, when its attributes are known; else where the
    // page before it was; else a stand-in that the canvas can hold.
    CIVPageAttributes attributes{};
    uint64_t width = 0;
    uint64_t height = 0;
    if (requested_page_ != 0 && image_file_.GetPageAttributes(requested_page_, 0, &attributes) == ZOTIF_OK &&
        attributes.rotation == requested_rotation_ &&
        IVSquarePixelSize(attributes, requested_rotation_, &width, &height)) {
        const uint64_t percent = static_cast<uint64_t>(std::max(1, effective_percent()));
        const auto scaled = [percent](uint64_t length) {
            return static_cast<int>(std::clamp<uint64_t>(length * percent / 100, 1, 1u << 20));
        };
        return QSize(scaled(width), scaled(height));
    }
    if (page_width_ != 0 && page_height_ != 0)
        return QSize(static_cast<int>(page_width_), static_cast<int>(page_height_));
    return QSize(kFailedPageSide, kFailedPageSide);
}

void CImageViewerDoc::ShowFailedPage(uint32_t request_id, ZOTIFResult failure)
{
    const QSize frame = FailedPageSize();
    page_bytes_ = nullptr;
    page_bytes_size_ = 0;
    page_width_ = static_cast<uint32_t>(frame.width());
    page_height_ = static_cast<uint32_t>(frame.height());
    page_failure_ = failure;
    emit pageImageInstalled(request_id, true);
}

int CImageViewerDoc::OnReqFinished(uint32_t request_id, uint32_t word)
{
    switch (word & 0xFFFFu) {
    case IVNOTIFY_ATTRIBUTES: OnAttributesFinished(request_id); break;
    case IVNOTIFY_THUMBNAIL: OnThumbnailFinished(request_id); break;
    case IVNOTIFY_IMAGE: OnPageImageFinished(request_id); break;
    default: break;
    }
    return 0;
}

void CImageViewerDoc::OnAttributesFinished(uint32_t request_id)
{
    CIVPageAttributes attributes{};
    const ZOTIFResult result = image_file_.GetPageAttributes(0, request_id, &attributes);
    if (AnswersNobody(result))
        return;
    if (result != ZOTIF_OK) {
        // The page's attributes stay unknown; its size pane stays empty.
        FailPage(result);
        return;
    }
    uint32_t page = 0;
    const ZOTIFResult found = image_file_.FindPageByRequest(&page, request_id);
    if (found == ZOTIF_UNKNOWN_ID)
        return;
    if (found != ZOTIF_OK) {
        reporter_->Report(found);
        return;
    }
    if (page == current_page_ && attributes.rotation == rotation(page) && calc_fit_sizes)
        calc_fit_sizes(page, attributes.rotation);
    emit attributesArrived(page);
}

void CImageViewerDoc::OnThumbnailFinished(uint32_t request_id)
{
    ZOTBytes* bytes = nullptr;
    uint32_t size = 0;
    const ZOTIFResult result = image_file_.CollectThumbnail(request_id, &bytes, &size);
    if (AnswersNobody(result))
        return;
    uint32_t page = 0;
    const ZOTIFResult found = image_file_.FindThumbByRequest(&page, request_id);
    if (result != ZOTIF_OK) {
        // The slot keeps its request, so the tile is not asked for again until the page turns.
        if (!FailPage(result) && found == ZOTIF_OK)
            emit thumbnailArrived(page, make_placeholder_tile(), QString::asprintf("%u/%u", page, page_count_));
        return;
    }
    if (found != ZOTIF_OK) {
        // Bytes of a thumbnail no record holds any more would otherwise stay with nobody.
        image_file_.DeleteImageBytes(&bytes);
        if (found != ZOTIF_UNKNOWN_ID)
            reporter_->Report(found);
        return;
    }
    const QString caption = QString::asprintf("%u/%u", page, page_count_);
    emit thumbnailArrived(page, make_tile(CIVImageFromBmp(bytes, size)), caption);
}

void CImageViewerDoc::OnPageImageFinished(uint32_t request_id)
{
    ZOTBytes* bytes = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t size = 0;
    const ZOTIFResult result = image_file_.CollectPage(request_id, &bytes, &width, &height, &size);
    if (AnswersNobody(result))
        return;
    const bool current = request_id == image_file_.page_request_id();
    if (result != ZOTIF_OK) {
        // A page the user has already left is not reported. The latest one is marked in its place
        // before the box names the cause, so that the box never stands over the page before it.
        if (!current)
            return;
        if (!OpenFileGone())
            ShowFailedPage(request_id, result);
        if (FailPage(result))
            return;
    } else {
        page_bytes_ = bytes;
        page_bytes_size_ = size;
        page_width_ = width;
        page_height_ = height;
        page_failure_ = ZOTIF_OK;
        emit pageImageInstalled(request_id, current);
    }
    // The first answer starts a command-line print, a failed page too: every page that can be printed
    // is printed.
    if (print_pending && print_pending())
        emit printRequested();
}

}  // namespace zot
