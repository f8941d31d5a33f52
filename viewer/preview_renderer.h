// Renders page 1 of a file for the Open dialog's preview, away from the user-interface thread: each
// preview opens the file with an engine of its own (tag 1), fits the page into the preview area with
// no lower limit on the reduction, and throws the engine away again.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zot {

struct CIVExports;

class CIVPreviewRenderer : public QObject {
    Q_OBJECT

public:
    explicit CIVPreviewRenderer(const CIVExports* exports, QObject* parent = nullptr);
    // Waits for a preview being rendered; one not yet started is dropped.
    ~CIVPreviewRenderer() override;

    // Asks for the preview of `path` in `area` pixels and returns its number; a request that has not
    // started yet is replaced by this one.
    uint64_t Render(const QString& path, QSize area);
    // Previews rendered so far (each opened its own engine).
    int rendered_count() const;

signals:
    // On the user-interface thread; a null image when the file could not be opened or rendered.
    void rendered(quint64 number, const QImage& image);

private:
    void Run();
    QImage RenderPreview(const std::string& path, QSize area) const;

    const CIVExports* exports_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool pending_ = false;
    std::string pending_path_;
    QSize pending_area_;
    uint64_t pending_number_ = 0;
    uint64_t next_number_ = 0;
    int rendered_count_ = 0;
    std::thread thread_;
};

}  // namespace zot
