// The main window: toolbar, a splitter with the thumbnail pane on the left and the page view on the
// right, and a status bar with the message, image-size and page panes. It keeps the bar state across
// runs, opens dropped files, and asks before closing over unsaved rotations.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QSplitter>

#include <cstdint>

#include "image_viewer_doc.h"

namespace zot {

class CImageViewerApp;
class CImageViewerView;
class CThumbnailView;
class CIVToolBar;
class CIVViewCommands;
class CIVZoomCombo;

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    CMainFrame(CImageViewerApp& app, CImageViewerDoc& document);
    ~CMainFrame() override;

    CImageViewerView* image_view() const { return image_view_; }
    CThumbnailView* thumbnail_view() const { return thumbnail_view_; }
    CIVToolBar* tool_bar() const { return tool_bar_; }
    CIVZoomCombo* zoom_combo() const;
    CIVViewCommands& commands() const { return *commands_; }
    QSplitter* splitter() const { return splitter_; }
    QLabel* attribute_pane() const { return attribute_pane_; }
    QLabel* page_pane() const { return page_pane_; }

    // Width of the thumbnail column; 0 while it is hidden.
    int thumbnail_column() const;
    // Hides the thumbnail column, remembering its width, or shows it again at that width.
    void OnViewThumbnail();
    bool tool_bar_shown() const;
    bool status_bar_shown() const;
    void ShowToolBar(bool shown);
    void ShowStatusBar(bool shown);
    // Moves the focus between the thumbnail pane and the page view.
    void SwitchPane(bool forward);

    void OnFilePrint();
    void OnFilePrintPreview();
    // While print preview is up, the window takes no dropped files.
    void SetPreviewMode(bool previewing);

    // The idle refresh: every command's state, the zoom combo and the status panes.
    void UpdateCommandUI();
    // The image-size pane's text: the current page's cached size in the start-up unit, or empty.
    QString AttributePaneText() const;
    QString PagePaneText() const;

    // The bar state (toolbar place and visibility, status bar visibility) in the profile.
    void LoadBarState();
    void SaveBarState() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ConnectDocument();
    // The status bar's message pane: `text` while the document waits for the library, painted and
    // sent to the screen at once; Ready again when `text` is empty.
    void ShowBusy(const QString& text);
    void UpdateRecentMenu();
    void UpdateTitle();

    CImageViewerApp& app_;
    CImageViewerDoc& document_;
    QSplitter* splitter_ = nullptr;
    CThumbnailView* thumbnail_view_ = nullptr;
    CImageViewerView* image_view_ = nullptr;
    CIVViewCommands* commands_ = nullptr;
    CIVToolBar* tool_bar_ = nullptr;
    QLabel* message_pane_ = nullptr;
    QLabel* attribute_pane_ = nullptr;
    QLabel* page_pane_ = nullptr;
    QList<QAction*> recent_actions_;
    int thumbnail_column_width_ = 180;
    int thumbnail_column_min_ = 0;
    bool previewing_ = false;
    bool refreshing_ = false;
};

}  // namespace zot
