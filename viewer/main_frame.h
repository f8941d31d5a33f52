// The main window as far as it goes for now: the current page image in a scroll area, a File menu
// with the recent files, page keys, the page pane, and the question about unsaved rotations on close.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScrollArea>

#include "image_viewer_doc.h"

namespace zot {

class CImageViewerApp;

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    CMainFrame(CImageViewerApp& app, CImageViewerDoc& document);

    CIVViewMetrics ViewMetrics() const;
    // The label showing the page, for screenshots and tests.
    QLabel* page_label() const { return page_label_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenu();
    void UpdateRecentMenu();
    void UpdateTitle();
    void UpdatePagePane();
    void ShowPageImage();
    void OnFileOpen();

    CImageViewerApp& app_;
    CImageViewerDoc& document_;
    QScrollArea* scroll_ = nullptr;
    QLabel* page_label_ = nullptr;
    QLabel* page_pane_ = nullptr;
    QMenu* file_menu_ = nullptr;
    QAction* recent_separator_ = nullptr;
    QList<QAction*> recent_actions_;
};

}  // namespace zot
