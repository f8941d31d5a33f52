// The viewer's command surface: the main menu, the accelerators, the rotate drop-down menu, each
// command's action on the document's display state, and the rules that enable and check them.
#pragma once

#include <QObject>

#include <cstdint>
#include <map>

class QAction;
class QMenu;
class QMenuBar;

namespace zot {

class CImageViewerApp;
class CImageViewerDoc;
class CMainFrame;

enum : uint32_t {
    ID_ZOOM_OUT = 103,
    ID_ZOOM_IN = 104,
    ID_ZOOM_COMBO = 105,
    ID_FIT_PAGE = 106,
    ID_FIT_WIDTH = 107,
    ID_FILE_PROPERTIES = 32771,
    ID_PAGE_FIRST = 32772,
    ID_PAGE_PREV = 32773,
    ID_PAGE_NEXT = 32774,
    ID_PAGE_LAST = 32775,
    ID_PAGE_GOTO = 32776,
    ID_VIEW_THUMBNAIL = 32779,
    ID_VIEW_ATTRIBUTES = 32780,
    ID_OPTIONS_STARTUP = 32781,
    ID_VIEW_ZOOM = 32783,
    ID_ROTATE_LEFT = 32784,
    ID_ROTATE_RIGHT = 32785,
    ID_ROTATE_180 = 32786,
    ID_ROTATE_IGNORE = 32787,
    ID_ROTATE_LEFT_ALL = 32789,
    ID_ROTATE_180_ALL = 32790,
    ID_ROTATE_IGNORE_ALL = 32791,
    ID_ROTATE_RIGHT_ALL = 32792,
    ID_INDICATOR_ATTRIBUTE = 59143,
    ID_INDICATOR_PAGE = 59144,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_MRU_FILE1 = 57616,
    ID_EDIT_CUT = 57635,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_HELP = 57670,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
};

// The zoom steps from the effective percentage: 17, 33, 67, 100, 133, 167, 200.
int32_t IVZoomOutPercent(int32_t percent);
int32_t IVZoomInPercent(int32_t percent);
// The percentage of zoom combo entry `index`, or -1 outside 0 .. 6.
int32_t IVZoomPresetPercent(int index);
// The rotation a rotate command gives a page at `rotation` (0, 90, 180 or 270).
uint32_t IVRotatedBy(uint32_t command, uint32_t rotation);

class CIVViewCommands : public QObject {
    Q_OBJECT

public:
    CIVViewCommands(CMainFrame& frame, CImageViewerApp& app, CImageViewerDoc& document);

    // The action of command `id` (null for an id without one).
    QAction* action(uint32_t id) const;
    // Fills the menu bar: File (the recent files go after `recent_anchor`), View, Options, Help.
    void BuildMenus(QMenuBar* bar);
    QMenu* file_menu() const { return file_menu_; }
    QAction* recent_anchor() const { return recent_anchor_; }
    // The Rotate Right drop-down: Rotate Right, Rotate Left, Rotate 180°.
    QMenu* rotate_menu() const { return rotate_menu_; }

    // Applies every command's enable and check rule to its action.
    void UpdateCommandUI();
    // Runs command `id` as the menu, a key or a button would.
    void Execute(uint32_t id);
    // The zoom combo's choice of entry `index`.
    void OnZoomPreset(int index);

private:
    QAction* Add(uint32_t id);
    bool Enabled(uint32_t id) const;
    void Rotate(uint32_t id);
    void Zoom(int32_t percent);
    void FitMode(uint32_t mode);
    void ShowPage(uint32_t page);

    CMainFrame& frame_;
    CImageViewerApp& app_;
    CImageViewerDoc& document_;
    std::map<uint32_t, QAction*> actions_;
    QMenu* file_menu_ = nullptr;
    QMenu* rotate_menu_ = nullptr;
    QAction* recent_anchor_ = nullptr;
};

}  // namespace zot
