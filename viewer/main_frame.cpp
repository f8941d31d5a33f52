// Main window: page display, File menu and close handling.
#include "main_frame.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>

#include "image_viewer_app.h"
#include "platform/string_table.h"

namespace zot {

namespace {

// The page is drawn 50 pixels in from the view's corner, on the view's grey.
constexpr int kPageMargin = 50;

QString filter_text()
{
    // "TIFF(*.tif;*.tiff)" as Qt wants it: patterns separated by spaces.
    QString patterns = CIVStringTable::Load(130);
    patterns.replace(u';', u' ');
    return QStringLiteral("TIFF (%1)").arg(patterns);
}

}  // namespace

CMainFrame::CMainFrame(CImageViewerApp& app, CImageViewerDoc& document) : app_(app), document_(document)
{
    scroll_ = new QScrollArea(this);
    scroll_->setBackgroundRole(QPalette::Dark);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    page_label_ = new QLabel;
    page_label_->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    page_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setWidget(page_label_);
    scroll_->setWidgetResizable(false);
    setCentralWidget(scroll_);
    page_pane_ = new QLabel;
    statusBar()->addPermanentWidget(page_pane_);
    resize(1000, 800);
    BuildMenu();

    document_.view_metrics = [this] { return ViewMetrics(); };
    document_.save_as_dialog = [this](QString* name) {
        QFileDialog dialog(this, QString(), *name, filter_text());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("tif"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        *name = dialog.selectedFiles().first();
        return true;
    };
    connect(&document_, &CImageViewerDoc::pageImageInstalled, this, [this] { ShowPageImage(); });
    connect(&document_, &CImageViewerDoc::imageClosed, this, [this] { ShowPageImage(); });
    connect(&document_, &CImageViewerDoc::pathChanged, this, [this] { UpdateTitle(); });
    connect(&document_, &CImageViewerDoc::pageSelected, this, [this] { UpdatePagePane(); });
    connect(&app_, &CImageViewerApp::recentFilesChanged, this, [this] { UpdateRecentMenu(); });
    UpdateTitle();
    UpdateRecentMenu();
}

CIVViewMetrics CMainFrame::ViewMetrics() const
{
    CIVViewMetrics metrics;
    const QSize client = scroll_->viewport()->size();
    metrics.client_width = static_cast<uint32_t>(client.width());
    metrics.client_height = static_cast<uint32_t>(client.height());
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    metrics.vertical_bar_width = static_cast<uint32_t>(extent);
    metrics.horizontal_bar_height = static_cast<uint32_t>(extent);
    metrics.vertical_bar_shown = scroll_->verticalScrollBar()->isVisible();
    metrics.horizontal_bar_shown = scroll_->horizontalScrollBar()->isVisible();
    return metrics;
}

void CMainFrame::BuildMenu()
{
    file_menu_ = menuBar()->addMenu(CIVStringTable::Load(40001));
    auto add = [this](uint32_t id, const QKeySequence& key, auto slot) {
        // The table's texts carry their shortcut after a tab, as menu resources did.
        const QString text = CIVStringTable::Load(id).section(u'\t', 0, 0);
        QAction* action = file_menu_->addAction(text, this, slot);
        action->setShortcut(key);
        return action;
    };
    add(57601, QKeySequence::Open, [this] { OnFileOpen(); });
    add(57603, QKeySequence::Save, [this] { document_.OnFileSave(); });
    add(57604, QKeySequence(QStringLiteral("Ctrl+Shift+S")), [this] { document_.OnFileSaveAs(); });
    recent_separator_ = file_menu_->addSeparator();
    file_menu_->addSeparator();
    add(57665, QKeySequence(), [this] { close(); });
}

void CMainFrame::UpdateRecentMenu()
{
    for (QAction* action : recent_actions_) {
        file_menu_->removeAction(action);
        action->deleteLater();
    }
    recent_actions_.clear();
    QList<QAction*> actions;
    const QStringList& entries = app_.recent_files().entries();
    if (entries.isEmpty()) {
        auto* placeholder = new QAction(CIVStringTable::Load(57616), file_menu_);
        placeholder->setEnabled(false);
        actions << placeholder;
    }
    for (int i = 0; i < entries.size(); ++i) {
        const QString path = entries[i];
        auto* action = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()), file_menu_);
        action->setToolTip(path);
        connect(action, &QAction::triggered, this, [this, path] { app_.OpenDocumentFile(path); });
        actions << action;
    }
    QList<QAction*> all = file_menu_->actions();
    const qsizetype at = all.indexOf(recent_separator_);
    QAction* before = at + 1 < all.size() ? all[at + 1] : nullptr;
    file_menu_->insertActions(before, actions);
    recent_actions_ = actions;
}

void CMainFrame::UpdateTitle()
{
    setWindowTitle(QStringLiteral("%1 - %2").arg(document_.title(), CIVStringTable::Load(10001)));
}

void CMainFrame::UpdatePagePane()
{
    page_pane_->setText(document_.is_open()
                            ? CIVStringTable::Load(231)
                                  .arg(QString::number(document_.current_page()), QString::number(document_.page_count()))
                            : QString());
}

void CMainFrame::ShowPageImage()
{
    UpdatePagePane();
    const QImage image = document_.page_image();
    if (image.isNull() || !document_.is_open()) {
        page_label_->clear();
        page_label_->resize(100, 100);
        return;
    }
    // Drawn stretched to the size the library asked for, which may exceed the bitmap (its size cap).
    const QSize shown(static_cast<int>(document_.page_width()), static_cast<int>(document_.page_height()));
    page_label_->setPixmap(QPixmap::fromImage(image.size() == shown ? image : image.scaled(shown)));
    page_label_->adjustSize();
}

void CMainFrame::OnFileOpen()
{
    QFileDialog dialog(this, QString(), QString(), filter_text());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        app_.OpenDocumentFile(dialog.selectedFiles().first());
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A command-line print run closes without questions; otherwise unsaved rotations are saved first
    // or the close is cancelled.
    if (!app_.IsCommandLinePrint() && !document_.SaveModified(1200)) {
        event->ignore();
        return;
    }
    event->accept();
}

void CMainFrame::keyPressEvent(QKeyEvent* event)
{
    uint32_t page = document_.current_page();
    switch (event->key()) {
    case Qt::Key_PageDown: ++page; break;
    case Qt::Key_PageUp: --page; break;
    case Qt::Key_Home: page = 1; break;
    case Qt::Key_End: page = document_.page_count(); break;
    default: QMainWindow::keyPressEvent(event); return;
    }
    if (document_.is_open() && page >= 1 && page <= document_.page_count() && page != document_.current_page())
        document_.GoToPage(page);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            app_.OpenDocumentFile(url.toLocalFile());
            return;
        }
}

}  // namespace zot
