// Toolbar layout: twenty positions with separators, 24 x 24 pictures on 31 x 31 buttons.
#include "tool_bar.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include "platform/string_table.h"
#include "tool_icon.h"
#include "view_commands.h"
#include "zoom_combo.h"

namespace zot {

namespace {

// Builds the bar by walking one table from left to right, turning each row into a separator, the
// zoom combo or a command button. The buttons are made from actions handed in by the caller, so
// enabling, checking and triggering stay with those actions and need no code here. The combo and
// the Rotate Right button are kept in members for callers that need the widgets themselves.
constexpr int kButton = 31;

struct Position {
    uint32_t id;  // 0: separator
    int picture;  // -1: none (the combo)
};

// Rows with picture -1 are separators or the combo, which leave the loop before the picture is
// converted to an enumerator; a command row needs a real picture.
constexpr Position kPositions[] = {
    {ID_FILE_OPEN, CIVToolIcon::open},
    {ID_FILE_SAVE, CIVToolIcon::save},
    {ID_FILE_PRINT, CIVToolIcon::print},
    {0, -1},
    {ID_VIEW_THUMBNAIL, CIVToolIcon::thumbnails},
    {0, -1},
    {ID_ZOOM_COMBO, -1},
    {0, -1},
    {ID_ZOOM_OUT, CIVToolIcon::zoom_out},
    {ID_FIT_PAGE, CIVToolIcon::fit_page},
    {ID_FIT_WIDTH, CIVToolIcon::fit_width},
    {ID_ZOOM_IN, CIVToolIcon::zoom_in},
    {0, -1},
    {ID_ROTATE_RIGHT, CIVToolIcon::rotate_right},
    {0, -1},
    {ID_PAGE_FIRST, CIVToolIcon::first_page},
    {ID_PAGE_PREV, CIVToolIcon::previous_page},
    {ID_PAGE_NEXT, CIVToolIcon::next_page},
    {ID_PAGE_LAST, CIVToolIcon::last_page},
    {ID_PAGE_GOTO, CIVToolIcon::go_to},
};

}  // namespace

CIVToolBar::CIVToolBar(const std::function<QAction*(uint32_t)>& action, QMenu* rotate_menu, QWidget* parent)
    : QToolBar(parent)
{
    // The name keys the toolbar's place in the saved bar state.
    setObjectName(QStringLiteral("toolbar"));
    setIconSize(QSize(24, 24));
    setMovable(true);
    setFloatable(true);
    setAllowedAreas(Qt::AllToolBarAreas);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const Position& position : kPositions) {
        if (position.id == 0) {
            addSeparator();
            continue;
        }
        if (position.id == ID_ZOOM_COMBO) {
            zoom_combo_ = new CIVZoomCombo(this);
            // The text splits at its first line feed: "a\nb" gives the tooltip "b" and the status
            // text "a".
            zoom_combo_->setToolTip(CIVStringTable::Load(ID_ZOOM_COMBO).section(u'\n', 1));
            zoom_combo_->setStatusTip(CIVStringTable::Load(ID_ZOOM_COMBO).section(u'\n', 0, 0));
            addWidget(zoom_combo_);
            continue;
        }
        // `action` has to return an action for every command id in the table, as the result is
        // used untested.
        QAction* command = action(position.id);
        command->setIcon(CIVToolIcon::Make(static_cast<CIVToolIcon::Picture>(position.picture)));
        // The menus show these same actions, and would otherwise show the toolbar's pictures too.
        command->setIconVisibleInMenu(false);
        addAction(command);
        // The toolbar creates the button inside addAction, so it can be looked up only afterwards.
        auto* button = qobject_cast<QToolButton*>(widgetForAction(command));
        if (button == nullptr)
            continue;
        button->setMinimumSize(kButton, kButton);
        if (position.id == ID_ROTATE_RIGHT) {
            // The button part rotates; the arrow part opens the rotate menu below it.
            button->setMenu(rotate_menu);
            button->setPopupMode(QToolButton::MenuButtonPopup);
            rotate_button_ = button;
        }
    }
}

}  // namespace zot
