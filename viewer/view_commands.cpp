// Menus, accelerators, command handlers and update rules.
#include "view_commands.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "dialogs.h"
#include "image_viewer_app.h"
#include "image_viewer_doc.h"
#include "main_frame.h"
#include "platform/string_table.h"
#include "zoom_combo.h"

namespace zot {

namespace {

// Creates one action per command and gives the same actions to the menus, the shortcuts and
// whoever asks through action(). A triggered action ends in Execute, which tests Enabled, runs the
// command on the document, the frame or a dialog, and then calls UpdateCommandUI to bring enabled
// states, check marks and the zoom combo into line. Commands that change zoom, page or rotation
// store the new value in the document first and then ask it to update the display. The table below
// holds the zoom steps in rising order, indexed by position in the combo.
constexpr int32_t kPresets[] = {17, 33, 67, 100, 133, 167, 200};

// Pop-up menus have no command; these ids name their texts in the menu resource.
enum : uint32_t { kFileMenu = 40001, kViewMenu = 40002, kRotateMenu = 40003, kOptionsMenu = 40004, kHelpMenu = 40005 };

// `id` names the command as well as its texts in the string table and the menu resource. An empty
// `key` means no shortcut; the pointer itself must not be null, as its first character is read.
struct Command {
    uint32_t id;
    const char* key;
    bool checkable;
};

// The order has no effect, since actions are looked up by id. An id that BuildMenus or
// UpdateCommandUI uses has to be listed here, because actions_[id] would create a null action for
// one that is not.
constexpr Command kCommands[] = {
    {ID_FILE_OPEN, "Ctrl+O", false},
    {ID_FILE_SAVE, "Ctrl+S", false},
    {ID_FILE_SAVE_AS, "Ctrl+Shift+S", false},
    {ID_FILE_PROPERTIES, "", false},
    {ID_FILE_PRINT, "Ctrl+P", false},
    {ID_FILE_PRINT_SETUP, "", false},
    {ID_FILE_PRINT_PREVIEW, "", false},
    {ID_APP_EXIT, "", false},
    {ID_VIEW_TOOLBAR, "Ctrl+T", true},
    {ID_VIEW_STATUS_BAR, "Ctrl+A", true},
    {ID_PAGE_FIRST, "Home", false},
    {ID_PAGE_PREV, "PgUp", false},
    {ID_PAGE_NEXT, "PgDown", false},
    {ID_PAGE_LAST, "End", false},
    {ID_PAGE_GOTO, "Ctrl+J", false},
    {ID_VIEW_ZOOM, "Ctrl+M", false},
    {ID_ROTATE_RIGHT, "", false},
    {ID_ROTATE_RIGHT_ALL, "", false},
    {ID_ROTATE_LEFT, "", false},
    {ID_ROTATE_LEFT_ALL, "", false},
    {ID_ROTATE_180, "", false},
    {ID_ROTATE_180_ALL, "", false},
    {ID_ROTATE_IGNORE, "", false},
    {ID_ROTATE_IGNORE_ALL, "", false},
    {ID_VIEW_THUMBNAIL, "", true},
    {ID_VIEW_ATTRIBUTES, "", false},
    {ID_OPTIONS_STARTUP, "", false},
    {ID_HELP, "", false},
    {ID_APP_ABOUT, "", false},
    {ID_ZOOM_OUT, "", false},
    {ID_ZOOM_IN, "", false},
    {ID_FIT_PAGE, "", true},
    {ID_FIT_WIDTH, "", true},
    // Accelerators without a menu item: a cut nothing handles, and switching between the panes.
    {ID_EDIT_CUT, "Shift+Del", false},
    {ID_NEXT_PANE, "F6", false},
    {ID_PREV_PANE, "Shift+F6", false},
};

// Relies on the numbering of the ids: the one-page commands and the all-pages commands each have
// to form an unbroken run, and another command numbered inside either run would be treated as a
// rotation.
bool is_rotation(uint32_t id)
{
    return (id >= ID_ROTATE_LEFT && id <= ID_ROTATE_IGNORE) || (id >= ID_ROTATE_LEFT_ALL && id <= ID_ROTATE_RIGHT_ALL);
}

bool rotates_all(uint32_t id)
{
    return id == ID_ROTATE_RIGHT_ALL || id == ID_ROTATE_LEFT_ALL || id == ID_ROTATE_180_ALL ||
           id == ID_ROTATE_IGNORE_ALL;
}

}  // namespace

// Gives the next step below `p`, also from between two steps: 100 gives 67 and 120 gives 100.
// Above 200 it first comes back to 200. At or below 17 it gives 17, and Enabled turns the command
// off there.
int32_t IVZoomOutPercent(int32_t p)
{
    if (p <= 33) return 17;
    if (p <= 67) return 33;
    if (p <= 100) return 67;
    if (p <= 133) return 100;
    if (p <= 167) return 133;
    if (p <= 200) return 167;
    return 200;
}

// The mirror image, testing from the top: 100 gives 133 and 120 also gives 133. Below 17 it first
// goes up to 17; at 200 and above it gives 200, where Enabled turns the command off.
int32_t IVZoomInPercent(int32_t p)
{
    if (p >= 167) return 200;
    if (p >= 133) return 167;
    if (p >= 100) return 133;
    if (p >= 67) return 100;
    if (p >= 33) return 67;
    if (p >= 17) return 33;
    return 17;
}

// An index outside 0 to 6 gives -1, which OnZoomPreset reads as no preset chosen. The 7 has to
// match the length of kPresets.
int32_t IVZoomPresetPercent(int index)
{
    return index >= 0 && index < 7 ? kPresets[index] : -1;
}

// Expects 0, 90, 180 or 270 and returns one of these. The wrapping cases are written out, since 0
// - 90 would wrap round in unsigned arithmetic: left from 0 gives 270, right from 270 gives 0, and
// half a turn from 270 gives 90. A command that is no turn gives 0.
uint32_t IVRotatedBy(uint32_t command, uint32_t rotation)
{
    switch (command) {
    case ID_ROTATE_RIGHT:
    case ID_ROTATE_RIGHT_ALL: return rotation == 270 ? 0 : rotation + 90;
    case ID_ROTATE_LEFT:
    case ID_ROTATE_LEFT_ALL: return rotation == 0 ? 270 : rotation - 90;
    case ID_ROTATE_180:
    case ID_ROTATE_180_ALL: return rotation == 270 ? 90 : rotation == 180 ? 0 : rotation + 180;
    default: return 0;
    }
}

// The frame becomes the parent and so deletes this object, and with it the actions, which are its
// children.
CIVViewCommands::CIVViewCommands(CMainFrame& frame, CImageViewerApp& app, CImageViewerDoc& document)
    : QObject(&frame), frame_(frame), app_(app), document_(document)
{
    for (const Command& command : kCommands) {
        QAction* action = Add(command.id);
        if (command.key[0] != '\0')
            action->setShortcut(QKeySequence(QString::fromLatin1(command.key)));
        action->setCheckable(command.checkable);
    }
    // Keys work wherever the focus is in the window, also for commands without a menu item.
    for (uint32_t id : {ID_EDIT_CUT, ID_NEXT_PANE, ID_PREV_PANE})
        frame_.addAction(actions_[id]);
}

QAction* CIVViewCommands::Add(uint32_t id)
{
    // The prompt string holds the status-bar text, then after a line feed the tooltip.
    const QString prompt = CIVStringTable::Load(id);
    QString text = CIVStringTable::LoadMenu(id);
    // A command without a menu item has no menu text, so its tooltip text serves as the action's
    // text.
    if (text.isEmpty())
        text = prompt.section(u'\n', 1);
    auto* action = new QAction(text, this);
    action->setStatusTip(prompt.section(u'\n', 0, 0));
    // Without a line feed no tooltip is set, and Qt derives one from the action's text.
    if (prompt.contains(u'\n'))
        action->setToolTip(prompt.section(u'\n', 1));
    // Connected to triggered, not toggled: setChecked in UpdateCommandUI emits toggled alone, so
    // refreshing a check mark does not run its command.
    connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
    actions_[id] = action;
    return action;
}

// Looks up with find, so that an unknown id gives null and leaves no empty entry behind for
// UpdateCommandUI to trip over.
QAction* CIVViewCommands::action(uint32_t id) const
{
    const auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

void CIVViewCommands::BuildMenus(QMenuBar* bar)
{
    // An id of 0 stands for a separator. The menus get the shared actions, so a state set once
    // shows in every place the action appears.
    auto fill = [this](QMenu* menu, std::initializer_list<uint32_t> ids) {
        for (uint32_t id : ids)
            if (id == 0)
                menu->addSeparator();
            else
                menu->addAction(actions_[id]);
    };
    file_menu_ = bar->addMenu(CIVStringTable::LoadMenu(kFileMenu));
    fill(file_menu_, {ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS, 0, ID_FILE_PROPERTIES, 0, ID_FILE_PRINT,
                      ID_FILE_PRINT_SETUP, ID_FILE_PRINT_PREVIEW});
    // The next fill starts with a separator of its own. As long as nothing stands between the two,
    // QMenu shows neighbouring separators as one line.
    recent_anchor_ = file_menu_->addSeparator();
    fill(file_menu_, {0, ID_APP_EXIT});

    QMenu* view = bar->addMenu(CIVStringTable::LoadMenu(kViewMenu));
    fill(view, {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_PAGE_FIRST, ID_PAGE_PREV, ID_PAGE_NEXT, ID_PAGE_LAST,
                ID_PAGE_GOTO, 0, ID_VIEW_ZOOM, 0});
    QMenu* rotate = view->addMenu(CIVStringTable::LoadMenu(kRotateMenu));
    fill(rotate, {ID_ROTATE_RIGHT, ID_ROTATE_RIGHT_ALL, ID_ROTATE_LEFT, ID_ROTATE_LEFT_ALL, ID_ROTATE_180,
                  ID_ROTATE_180_ALL, ID_ROTATE_IGNORE, ID_ROTATE_IGNORE_ALL});
    fill(view, {0, ID_VIEW_THUMBNAIL, 0, ID_VIEW_ATTRIBUTES});

    fill(bar->addMenu(CIVStringTable::LoadMenu(kOptionsMenu)), {ID_OPTIONS_STARTUP});
    fill(bar->addMenu(CIVStringTable::LoadMenu(kHelpMenu)), {ID_HELP, ID_APP_ABOUT});

    // This menu is not added to the bar, so its title does not appear there. The frame owns it.
    rotate_menu_ = new QMenu(QStringLiteral("dummy"), &frame_);
    fill(rotate_menu_, {ID_ROTATE_RIGHT, ID_ROTATE_LEFT, ID_ROTATE_180});
}

// The one place for the rules on availability: UpdateCommandUI shows its answer and Execute obeys
// it.
bool CIVViewCommands::Enabled(uint32_t id) const
{
    const bool open = document_.is_open();
    const uint32_t page = document_.current_page();
    switch (id) {
    // Needs a rotation not yet saved as well as an open file; saving under another name needs just
    // the file.
    case ID_FILE_SAVE: return open && document_.rotations_unsaved();
    case ID_FILE_SAVE_AS:
    case ID_FILE_PROPERTIES:
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW:
    case ID_VIEW_ZOOM:
    case ID_VIEW_ATTRIBUTES:
    case ID_ZOOM_COMBO:
    case ID_FIT_PAGE:
    case ID_FIT_WIDTH: return open;
    case ID_PAGE_FIRST:
    case ID_PAGE_PREV: return open && page != 1;
    case ID_PAGE_NEXT:
    case ID_PAGE_LAST: return open && page != document_.page_count();
    case ID_PAGE_GOTO: return open && document_.page_count() > 1;
    // The limits are the first and last zoom step. The effective percentage is tested, so the rule
    // also holds in the fit modes, where the percentage stored in the document need not be the one
    // shown.
    case ID_ZOOM_OUT: return open && document_.effective_percent() > 17;
    case ID_ZOOM_IN: return open && document_.effective_percent() < 200;
    case ID_EDIT_CUT: return false;
    // What is left, such as opening a file, the bars, start-up settings and help, works without a
    // document.
    default: return is_rotation(id) ? open : true;
    }
}

void CIVViewCommands::UpdateCommandUI()
{
    for (const auto& [id, action] : actions_) {
        const bool enabled = Enabled(id);
        if (action->isEnabled() != enabled)
            action->setEnabled(enabled);
    }
    const auto check = [this](uint32_t id, bool checked) {
        if (actions_[id]->isChecked() != checked)
            actions_[id]->setChecked(checked);
    };
    check(ID_VIEW_TOOLBAR, frame_.tool_bar_shown());
    check(ID_VIEW_STATUS_BAR, frame_.status_bar_shown());
    check(ID_VIEW_THUMBNAIL, frame_.thumbnail_column() > 0);
    // Qt flips a checkable action by itself on a click. Setting the mark from the document's mode
    // puts it back when the click changed nothing, as when Fit Page is chosen while already on.
    check(ID_FIT_PAGE, document_.zoom_mode() == IVZOOM_FIT_PAGE);
    check(ID_FIT_WIDTH, document_.zoom_mode() == IVZOOM_FIT_WIDTH);

    // The combo follows the effective percentage; without a file it is empty and disabled.
    CIVZoomCombo* combo = frame_.zoom_combo();
    const bool open = Enabled(ID_ZOOM_COMBO);
    if (combo->isEnabled() != open)
        combo->setEnabled(open);
    combo->ShowText(open ? QString::asprintf("%d%%", document_.effective_percent()) : QString());
}

void CIVViewCommands::Execute(uint32_t id)
{
    // Tested again here because an action's own enabled state dates from the last UpdateCommandUI
    // and the document may have changed since.
    if (!Enabled(id))
        return;
    CIVDialogs& dialogs = app_.dialogs();
    switch (id) {
    case ID_FILE_OPEN: app_.OnFileOpen(); break;
    case ID_FILE_SAVE: document_.OnFileSave(); break;
    case ID_FILE_SAVE_AS: document_.OnFileSaveAs(); break;
    case ID_FILE_PROPERTIES: dialogs.FileProperties(&frame_, document_); break;
    case ID_FILE_PRINT: frame_.OnFilePrint(); break;
    case ID_FILE_PRINT_SETUP: app_.OnFilePrintSetup(); break;
    case ID_FILE_PRINT_PREVIEW: frame_.OnFilePrintPreview(); break;
    case ID_APP_EXIT: frame_.close(); break;
    // Toggles what the frame shows, not the action's check mark, which Qt has already flipped by
    // now.
    case ID_VIEW_TOOLBAR: frame_.ShowToolBar(!frame_.tool_bar_shown()); break;
    case ID_VIEW_STATUS_BAR: frame_.ShowStatusBar(!frame_.status_bar_shown()); break;
    case ID_PAGE_FIRST: ShowPage(1); break;
    case ID_PAGE_PREV:
        if (document_.current_page() > 1)
            ShowPage(document_.current_page() - 1);
        break;
    case ID_PAGE_NEXT:
        if (document_.current_page() < document_.page_count())
            ShowPage(document_.current_page() + 1);
        break;
    case ID_PAGE_LAST: ShowPage(document_.page_count()); break;
    case ID_PAGE_GOTO: {
        uint32_t page = document_.current_page();
        // `page` goes in as the current page and comes back as the choice. The range is checked
        // here because ShowPage does not check it.
        if (dialogs.GoTo(&frame_, document_.page_count(), &page) && page >= 1 && page <= document_.page_count())
            ShowPage(page);
        break;
    }
    case ID_VIEW_ZOOM: {
        CIVZoomChoice choice;
        // The dialog starts from the document's present zoom and edits this copy, so cancelling
        // changes nothing.
        choice.mode = document_.zoom_mode();
        choice.percent = static_cast<int32_t>(document_.zoom_percent());
        choice.fit = document_.fit;
        if (dialogs.ZoomTo(&frame_, &choice)) {
            document_.set_zoom(choice.mode, static_cast<uint32_t>(choice.percent));
            document_.UpdateDisplay(0, choice.mode, choice.percent);
        }
        break;
    }
    case ID_VIEW_THUMBNAIL: frame_.OnViewThumbnail(); break;
    case ID_VIEW_ATTRIBUTES: dialogs.ImageAttributes(&frame_, document_, app_.settings().Unit); break;
    case ID_OPTIONS_STARTUP: {
        // Works on a copy: the application's settings and the user's file are touched only after
        // the dialog was accepted.
        CIVSettings settings = app_.settings();
        if (dialogs.StartupSettings(&frame_, &settings)) {
            app_.settings() = settings;
            settings.Save(app_.paths().user_settings);
        }
        break;
    }
    case ID_HELP: dialogs.Help(&frame_); break;
    case ID_APP_ABOUT: dialogs.About(&frame_); break;
    // Steps from the percentage on screen, not the stored one. With a page fitted at 58 percent,
    // zooming out gives 33 and zooming in gives 67, and both leave the fit mode.
    case ID_ZOOM_OUT: Zoom(IVZoomOutPercent(document_.effective_percent())); break;
    case ID_ZOOM_IN: Zoom(IVZoomInPercent(document_.effective_percent())); break;
    case ID_FIT_PAGE: FitMode(IVZOOM_FIT_PAGE); break;
    case ID_FIT_WIDTH: FitMode(IVZOOM_FIT_WIDTH); break;
    case ID_NEXT_PANE: frame_.SwitchPane(true); break;
    case ID_PREV_PANE: frame_.SwitchPane(false); break;
    default:
        if (is_rotation(id))
            Rotate(id);
        break;
    }
    // Follows each command that was run, also one cancelled in its dialog; a command refused at
    // the top returns before this.
    UpdateCommandUI();
}

void CIVViewCommands::OnZoomPreset(int index)
{
    if (!Enabled(ID_ZOOM_COMBO))
        return;
    const int32_t preset = IVZoomPresetPercent(index);
    // Index 2 gives 67. For an index without a preset the document's stored percentage is used
    // again, which still leaves a fit mode for a plain percentage.
    const int32_t percent = preset >= 0 ? preset : static_cast<int32_t>(document_.zoom_percent());
    document_.set_zoom(IVZOOM_PERCENT, static_cast<uint32_t>(percent));
    document_.UpdateDisplay(0, IVZOOM_PERCENT, percent);
    // The combo's choice does not pass through Execute, so the refresh that ends Execute is made
    // here.
    UpdateCommandUI();
}

void CIVViewCommands::Zoom(int32_t percent)
{
    document_.set_zoom(IVZOOM_PERCENT, static_cast<uint32_t>(percent));
    document_.UpdateDisplay(0, IVZOOM_PERCENT, percent);
}

void CIVViewCommands::FitMode(uint32_t mode)
{
    // Choosing the mode already in force does no work; Execute still refreshes the check mark
    // afterwards.
    if (document_.zoom_mode() == mode)
        return;
    // The stored percentage is passed through unchanged, so it outlives the fit mode and
    // OnZoomPreset can fall back on it.
    document_.set_zoom(mode, document_.zoom_percent());
    document_.UpdateDisplay(0, mode);
}

// Takes `page` unchecked, so callers pass a number from 1 to the page count.
void CIVViewCommands::ShowPage(uint32_t page)
{
    // The page is stored first, so that the thumbnail selection that follows starts no second update.
    document_.set_current_page(page);
    document_.UpdateDisplay(page);
}

void CIVViewCommands::Rotate(uint32_t id)
{
    const uint32_t current = document_.current_page();
    const bool ignore = id == ID_ROTATE_IGNORE || id == ID_ROTATE_IGNORE_ALL;
    // One loop serves both kinds of command: a one-page command runs from the current page to the
    // current page, an all-pages command from 1 to the page count.
    const uint32_t first = rotates_all(id) ? 1 : current;
    const uint32_t last = rotates_all(id) ? document_.page_count() : current;
    // Each page turns from its own angle, so pages at 0 and 90 become 90 and 180 when all are
    // turned right. Ignoring sets 0 whatever the angle was.
    for (uint32_t page = first; page <= last; ++page)
        document_.set_rotation(page, ignore ? 0 : IVRotatedBy(id, document_.rotation(page)));
    const ZOTIFResult result = document_.UpdateDisplay(0, 0, -1, static_cast<int32_t>(document_.rotation(current)));
    // The display update has reported a failure already; the second report of Rotate Right and Rotate
    // Left (All Pages) shows nothing more, as the reporter shows a code once until idle.
    if (result != ZOTIF_OK && (id == ID_ROTATE_RIGHT || id == ID_ROTATE_LEFT_ALL))
        app_.reporter().Report(result);
    // Going back to 0 is not recorded as a change to save, so the document's unsaved mark stays as
    // it was.
    if (ignore)
        return;
    if (result == ZOTIF_OK || id == ID_ROTATE_LEFT_ALL)
        document_.set_rotations_unsaved();
}

}  // namespace zot
