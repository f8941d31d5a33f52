// Main window: layout, status panes, bar state, drops and close.
#include "main_frame.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QStatusBar>

#include <cmath>

#include "convert_length.h"
#include "dialogs.h"
#include "image_viewer_app.h"
#include "image_viewer_view.h"
#include "platform/string_table.h"
#include "screen_fit.h"
#include "thumbnail_view.h"
#include "tool_bar.h"
#include "view_commands.h"
#include "zoom_combo.h"

namespace zot {

namespace {

// Lays the thumbnail column and the page view side by side in a splitter, with menus and a tool
// bar fed from one command object and a status bar below. The frame lends the document its
// callbacks (view metrics, fit computation, Save As dialog) and turns the document's signals into
// calls on the views, the title and the message pane. Command states and the two right-hand panes
// are recomputed each time the event loop is about to wait. The bar layout is restored during
// construction and written on every close request.
constexpr int kThumbnailColumn = 180;

// Loading and saving both use this group; a changed name would leave the state already saved
// unfound.
QString bar_state_group()
{
    return QStringLiteral("SOFTWARE/NORVALIS/Quillon/Barstate");
}

// The label has no parent yet: the caller must hand it to a widget that takes it over, as
// addPermanentWidget does.
QLabel* status_pane(int minimum_width)
{
    auto* pane = new QLabel;
    pane->setMinimumWidth(minimum_width);
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return pane;
}

}  // namespace

// The order matters: the tool bar looks its actions up in the command object, the first refresh
// writes to the status panes, and restoreState can only arrange bars that already exist.
CMainFrame::CMainFrame(CImageViewerApp& app, CImageViewerDoc& document) : app_(app), document_(document)
{
    splitter_ = new QSplitter(Qt::Horizontal, this);
    thumbnail_view_ = new CThumbnailView(document_, splitter_);
    image_view_ = new CImageViewerView(document_, app_.reporter(), splitter_);
    splitter_->addWidget(thumbnail_view_);
    splitter_->addWidget(image_view_);
    splitter_->setChildrenCollapsible(true);
    // Extra width from enlarging the window goes to the page view; the thumbnail column keeps its
    // size.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    thumbnail_view_->setMinimumWidth(0);
    setCentralWidget(splitter_);
    IVResizeWithinScreen(this, QSize(1000, 800));
    // The thumbnail column starts hidden unless the start-up settings ask for it.
    const int column = app_.settings().Thumbnail != 0 ? 0 : kThumbnailColumn;
    // The setting counts backwards: with Thumbnail at 0 a frame 1000 pixels wide is split 180 and
    // 820, with any other value 0 and 1000.
    splitter_->setSizes({column, width() - column});

    commands_ = new CIVViewCommands(*this, app_, document_);
    commands_->BuildMenus(menuBar());
    tool_bar_ = new CIVToolBar([this](uint32_t id) { return commands_->action(id); }, commands_->rotate_menu(), this);
    addToolBar(Qt::TopToolBarArea, tool_bar_);
    connect(tool_bar_->zoom_combo(), &CIVZoomCombo::presetChosen, commands_, &CIVViewCommands::OnZoomPreset);

    message_pane_ = new QLabel(CIVStringTable::Load(57345));
    statusBar()->addWidget(message_pane_, 1);
    attribute_pane_ = status_pane(10);
    page_pane_ = status_pane(10);
    statusBar()->addPermanentWidget(attribute_pane_);
    statusBar()->addPermanentWidget(page_pane_);

    ConnectDocument();
    connect(&app_, &CImageViewerApp::recentFilesChanged, this, [this] { UpdateRecentMenu(); });
    // The dispatcher emits this whenever it has run out of events, so menus and panes follow a
    // change without the code that made it asking for a refresh.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CMainFrame::UpdateCommandUI);
    UpdateTitle();
    UpdateRecentMenu();
    LoadBarState();
    UpdateCommandUI();
    // The page view is the active view: arrow keys scroll the page from the start.
    image_view_->setFocus(Qt::OtherFocusReason);
}

// The callbacks capture this frame while the document is only referenced, so they are emptied
// before the frame goes. The signal connections need no such step: Qt drops them with their
// receiver.
CMainFrame::~CMainFrame()
{
    document_.view_metrics = nullptr;
    document_.calc_fit_sizes = nullptr;
    document_.save_as_dialog = nullptr;
}

void CMainFrame::ConnectDocument()
{
    document_.view_metrics = [this] { return image_view_->Metrics(); };
    document_.calc_fit_sizes = [this](uint32_t page, uint32_t rotation) { image_view_->CalcFitSizes(page, rotation); };
    document_.save_as_dialog = [this](QString* name) { return app_.dialogs().SaveAs(this, name); };
    // An image that answers an older request must not move the scroll position, so only the
    // current one resets it.
    connect(&document_, &CImageViewerDoc::pageImageInstalled, this, [this](uint32_t, bool current) {
        if (current)
            image_view_->ResetScrollForImage();
    });
    connect(&document_, &CImageViewerDoc::imageClosed, this, [this] {
        thumbnail_view_->ResetItems();
        image_view_->ResetScrollEmpty();
    });
    connect(&document_, &CImageViewerDoc::pageSelected, thumbnail_view_, &CThumbnailView::SelectPage);
    connect(&document_, &CImageViewerDoc::thumbnailArrived, thumbnail_view_, &CThumbnailView::SetThumbnail);
    connect(&document_, &CImageViewerDoc::viewsUpdated, image_view_, &CImageViewerView::OnUpdate);
    connect(&document_, &CImageViewerDoc::pathChanged, this, [this] { UpdateTitle(); });
    connect(&document_, &CImageViewerDoc::busyChanged, this, &CMainFrame::ShowBusy);
}

// An empty text puts back the idle message the pane started with. It needs no forced painting,
// because the event loop gets to run again.
void CMainFrame::ShowBusy(const QString& text)
{
    message_pane_->setText(text.isEmpty() ? CIVStringTable::Load(57345) : text);
    if (text.isEmpty() || !isVisible())
        return;
    // No event is handled until the wait ends: the window is painted now, and what was painted (the
    // wait cursor too) is sent to the window system before the wait begins.
    repaint();
    QGuiApplication::sync();
}

CIVZoomCombo* CMainFrame::zoom_combo() const
{
    return tool_bar_->zoom_combo();
}

// The splitter's width is what tells whether the column is shown: 0 means hidden, also after the
// user has dragged it shut.
int CMainFrame::thumbnail_column() const
{
    return splitter_->sizes().value(0);
}

// Hiding gives the column's width to the page view and showing takes it back: 180 and 820 become 0
// and 1000, then 180 and 820 again. A column dragged shut is not recorded here, so the next call
// shows it at the width last remembered.
void CMainFrame::OnViewThumbnail()
{
    const QList<int> sizes = splitter_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (sizes.value(0) != 0) {
        thumbnail_column_width_ = sizes.value(0);
        thumbnail_column_min_ = thumbnail_view_->minimumWidth();
        // With a minimum width left in force the column would claim that space again, so it is put
        // aside until the column returns.
        thumbnail_view_->setMinimumWidth(0);
        splitter_->setSizes({0, total});
    } else {
        thumbnail_view_->setMinimumWidth(thumbnail_column_min_);
        // In a window narrower than the remembered column the page view's share would turn
        // negative; it stops at 0.
        splitter_->setSizes({thumbnail_column_width_, std::max(0, total - thumbnail_column_width_)});
    }
}

// isHidden asks for the bar's own state; isVisible would also be false while the frame itself is
// off screen.
bool CMainFrame::tool_bar_shown() const
{
    return !tool_bar_->isHidden();
}

bool CMainFrame::status_bar_shown() const
{
    return !statusBar()->isHidden();
}

void CMainFrame::ShowToolBar(bool shown)
{
    tool_bar_->setVisible(shown);
}

void CMainFrame::ShowStatusBar(bool shown)
{
    statusBar()->setVisible(shown);
}

// When the focus is in neither pane, as in the zoom box, it goes to the page view.
void CMainFrame::SwitchPane(bool)
{
    // Two panes: forward and back both lead to the other one, while the thumbnail column is shown.
    if (thumbnail_column() > 0 && image_view_->hasFocus())
        thumbnail_view_->setFocus(Qt::OtherFocusReason);
    else
        image_view_->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::OnFilePrint()
{
    app_.OnFilePrint();
}

void CMainFrame::OnFilePrintPreview()
{
    SetPreviewMode(true);
    app_.dialogs().PrintPreview(this, document_);
    SetPreviewMode(false);
}

// While previewing, the flag also makes both drop handlers return early, so a dropped file cannot
// replace the document under the preview.
void CMainFrame::SetPreviewMode(bool previewing)
{
    previewing_ = previewing;
    setAcceptDrops(!previewing);
}

void CMainFrame::UpdateCommandUI()
{
    // A refresh that shows something may itself wake the loop; it must not start another one inside.
    if (refreshing_)
        return;
    refreshing_ = true;
    commands_->UpdateCommandUI();
    // Both panes are set only when their text differs, so that an idle refresh causes no repaint
    // that would wake the loop and lead to another refresh.
    const QString attributes = AttributePaneText();
    if (attribute_pane_->text() != attributes)
        attribute_pane_->setText(attributes);
    const QString page = PagePaneText();
    if (page_pane_->text() != page)
        page_pane_->setText(page);
    refreshing_ = false;
}

// The size is asked for at rotation 0, so turning the page does not swap the numbers. While the
// attributes cannot be had the pane stays empty, and a later refresh fills it.
QString CMainFrame::AttributePaneText() const
{
    CIVPageAttributes attributes{};
    if (!document_.is_open() ||
        document_.image_file().GetPageAttributes(document_.current_page(), 0, &attributes) != ZOTIF_OK)
        return QString();
    double width = attributes.width;
    double height = attributes.height;
    QString numbers[2];
    QString unit;
    switch (app_.settings().Unit) {
    case 0:
    case 1: {
        const bool inch = app_.settings().Unit == 1;
        const uint32_t to = inch ? IVUNIT_INCH : IVUNIT_MILLIMETRE;
        // Width and height are converted with their own resolutions, which may differ on the same
        // page.
        IVConvertLength(&width, IVUNIT_PIXEL, to, attributes.x_resolution, attributes.resolution_unit);
        IVConvertLength(&height, IVUNIT_PIXEL, to, attributes.y_resolution, attributes.resolution_unit);
        for (int i = 0; i < 2; ++i) {
            const double value = i == 0 ? width : height;
            // Inches are rounded to one decimal and millimetres cut to whole ones: 8.27 shows as
            // 8.3, but 209.97 as 209.
            numbers[i] = inch ? QString::asprintf("%.1f", value) : QString::asprintf("%d", static_cast<int>(value));
        }
        unit = CIVStringTable::Load(inch ? 221 : 220);
        break;
    }
    default:
        numbers[0] = QString::asprintf("%d", static_cast<int>(width));
        numbers[1] = QString::asprintf("%d", static_cast<int>(height));
        // A unit setting outside 0 to 2 also shows pixels, only without a unit text.
        if (app_.settings().Unit == 2)
            unit = CIVStringTable::Load(222);
        break;
    }
    return CIVStringTable::Load(232).arg(numbers[0], numbers[1]) + unit;
}

QString CMainFrame::PagePaneText() const
{
    if (!document_.is_open())
        return QString();
    return CIVStringTable::Load(231).arg(QString::asprintf("%u", document_.current_page()),
                                         QString::asprintf("%u", document_.page_count()));
}

void CMainFrame::LoadBarState()
{
    QSettings profile(app_.paths().recent_files, QSettings::IniFormat);
    profile.setFallbacksEnabled(false);
    profile.beginGroup(bar_state_group());
    const QByteArray state = profile.value(QStringLiteral("State")).toByteArray();
    // Without a saved state the layout built by the constructor stands.
    if (!state.isEmpty())
        restoreState(state);
    // The status bar's visibility is not part of the window's state.
    const QVariant status = profile.value(QStringLiteral("StatusBar"));
    if (status.isValid())
        ShowStatusBar(status.toString() != u"0");
}

void CMainFrame::SaveBarState() const
{
    QSettings profile(app_.paths().recent_files, QSettings::IniFormat);
    profile.setFallbacksEnabled(false);
    // A profile that cannot be written is passed over silently, so it does not hold up closing the
    // window.
    if (!profile.isWritable())
        return;
    profile.beginGroup(bar_state_group());
    profile.setValue(QStringLiteral("State"), saveState());
    profile.setValue(QStringLiteral("StatusBar"), status_bar_shown() ? QStringLiteral("1") : QStringLiteral("0"));
    profile.endGroup();
    profile.sync();
}

// Replaces the whole block of recent entries; the disabled placeholder is kept in recent_actions_
// too, so the next rebuild removes it like any other entry.
void CMainFrame::UpdateRecentMenu()
{
    QMenu* file_menu = commands_->file_menu();
    for (QAction* action : recent_actions_) {
        file_menu->removeAction(action);
        // The rebuild may be running inside the triggered signal of one of these actions, since
        // choosing it opens a file; deleting at once would destroy the sender in mid-signal.
        action->deleteLater();
    }
    recent_actions_.clear();
    QList<QAction*> actions;
    const QStringList& entries = app_.recent_files().entries();
    if (entries.isEmpty()) {
        auto* placeholder = new QAction(CIVStringTable::LoadMenu(ID_FILE_MRU_FILE1), file_menu);
        placeholder->setEnabled(false);
        actions << placeholder;
    }
    for (int i = 0; i < entries.size(); ++i) {
        const QString path = entries[i];
        // The name is filled in last, so a percent sign in it is not taken for a marker.
        auto* action = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()), file_menu);
        action->setToolTip(path);
        action->setStatusTip(CIVStringTable::Load(ID_FILE_MRU_FILE1));
        // The path is captured by value because opening the file may reorder the list it came
        // from.
        connect(action, &QAction::triggered, this, [this, path] { app_.OpenDocumentFile(path); });
        actions << action;
    }
    const QList<QAction*> all = file_menu->actions();
    const qsizetype at = all.indexOf(commands_->recent_anchor());
    // The entries go before whatever follows the anchor: with the anchor at 5 of 8 actions, before
    // number 6. An anchor in last place gives a null position, which appends them.
    file_menu->insertActions(at + 1 < all.size() ? all[at + 1] : nullptr, actions);
    recent_actions_ = actions;
}

void CMainFrame::UpdateTitle()
{
    // Passing both texts in one arg call keeps a title that contains %2 intact.
    setWindowTitle(QStringLiteral("%1 - %2").arg(document_.title(), CIVStringTable::Load(10001)));
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // The bar state is kept even when the user then keeps the window open.
    SaveBarState();
    // A command-line print run closes without questions; otherwise unsaved rotations are saved first
    // or the close is cancelled.
    if (!app_.IsCommandLinePrint() && !document_.SaveModified(1200)) {
        // SaveModified returns false on Cancel and also when the chosen save did not succeed, so
        // the window stays open with the rotations still unsaved.
        event->ignore();
        return;
    }
    event->accept();
}

// Qt delivers a drop only after an accepted drag, so this test must let through whatever dropEvent
// can open.
void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (previewing_)
        return;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
}

// Only the first local file is opened, as the viewer holds a single document; further ones are
// ignored.
void CMainFrame::dropEvent(QDropEvent* event)
{
    if (previewing_)
        return;
    // The open path asks first when rotations are unsaved (Yes saves, Cancel keeps everything).
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            app_.OpenDocumentFile(url.toLocalFile());
            return;
        }
}

}  // namespace zot
