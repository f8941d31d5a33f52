// The preview renderer's thread and its one-shot engines.
#include "preview_renderer.h"

#include <QMetaObject>

#include "engine.h"
#include "platform/bmp_image.h"

namespace zot {

namespace {
// The Open preview's engine tag: its completions are never the document's.
constexpr uint32_t kPreviewTag = 1;
}  // namespace

// The thread starts running Run() from the initialiser list. thread_ is declared last in the
// class, so the mutex, the condition variable and the flags already exist when Run() first uses
// them; keep it last.
CIVPreviewRenderer::CIVPreviewRenderer(const CIVExports* exports, QObject* parent)
    : QObject(parent), exports_(exports), thread_([this] { Run(); })
{
}

CIVPreviewRenderer::~CIVPreviewRenderer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    // Joined after the lock is released, because Run() needs the mutex both to count a finished
    // preview and to see stopping_.
    thread_.join();
}

uint64_t CIVPreviewRenderer::Render(const QString& path, QSize area)
{
    std::lock_guard lock(mutex_);
    // There is one slot, not a queue. If 5 and 6 are requested while 4 is rendering, 6 overwrites
    // 5, and no rendered signal carries the number 5.
    pending_ = true;
    pending_path_ = path.toLocal8Bit().toStdString();
    pending_area_ = area;
    pending_number_ = ++next_number_;
    wake_.notify_all();
    return pending_number_;
}

int CIVPreviewRenderer::rendered_count() const
{
    std::lock_guard lock(mutex_);
    return rendered_count_;
}

void CIVPreviewRenderer::Run()
{
    for (;;) {
        std::string path;
        QSize area;
        uint64_t number = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_; });
            if (stopping_)
                return;
            pending_ = false;
            path = pending_path_;
            area = pending_area_;
            number = pending_number_;
        }
        // Rendered without the lock, so Render() and rendered_count() do not block their caller
        // for the length of a preview.
        const QImage image = RenderPreview(path, area);
        {
            std::lock_guard lock(mutex_);
            ++rendered_count_;
        }
        // Delivered on the renderer's own thread of the user interface; dropped with the renderer.
        QMetaObject::invokeMethod(
            this, [this, number, image] { emit rendered(number, image); }, Qt::QueuedConnection);
    }
}

QImage CIVPreviewRenderer::RenderPreview(const std::string& path, QSize area) const
{
    CIVEngine engine(exports_, nullptr);
    // A file that cannot be opened fails at the page request.
    engine.OpenFile(path.c_str(), kPreviewTag);
    // An empty or invalid area becomes one pixel; a default QSize is -1 by -1, which would
    // otherwise turn into a huge unsigned size.
    const uint32_t width = static_cast<uint32_t>(std::max(1, area.width()));
    const uint32_t height = static_cast<uint32_t>(std::max(1, area.height()));
    CIVPrintGeometry geometry{};
    geometry.fit_to_paper = 1;
    geometry.physical_width = width;
    geometry.physical_height = height;
    geometry.horz_res = width;
    geometry.vert_res = height;
    geometry.unlimited_reduction = 1;
    uint32_t id = 0;
    ZOTBytes* bytes = nullptr;
    uint32_t size = 0;
    QImage image;
    if (engine.RequestImageFit(&id, 1, width, height, 0, &geometry, true, true) == ZOTIF_OK &&
        engine.CollectImage(id, &bytes, nullptr, nullptr, nullptr, nullptr, CIVREQ_PAGE_IMAGE, &size) == ZOTIF_OK)
        image = CIVImageFromBmp(bytes, size);
    // Checked apart from the result above, so a buffer handed out by a failed collect is released
    // too.
    if (bytes != nullptr)
        engine.DeleteImageBytes(&bytes);
    engine.CloseFile();
    return image;
}

}  // namespace zot
