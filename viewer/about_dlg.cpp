// About box: picture, texts in their fonts, fixed positions over the picture.
#include "about_dlg.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include <algorithm>

#include "dialog_parts.h"
#include "platform/string_table.h"
#include "screen_fit.h"

namespace zot {

namespace {

constexpr uint32_t kDialog = 10012;
constexpr QSize kPicture(426, 354);

// The picture behind the texts: a pale field with a stack of fax pages on the right; the left half
// stays light, where the texts go.
QPixmap about_picture()
{
    QPixmap picture(kPicture);
    QPainter painter(&picture);
    QLinearGradient field(0, 0, kPicture.width(), kPicture.height());
    field.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    field.setColorAt(1, QColor(0xC8, 0xD8, 0xEC));
    painter.fillRect(picture.rect(), field);
    painter.fillRect(QRect(0, 150, kPicture.width(), 3), QColor(0x30, 0x60, 0xA0));
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        const QRectF page(250 + i * 22, 40 + i * 26, 120, 160);
        painter.setPen(QColor(0x70, 0x80, 0x98));
        painter.setBrush(Qt::white);
        painter.drawRect(page);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x28, 0x30, 0x40));
        painter.drawRect(QRectF(page.left() + 12, page.top() + 14, 44, 9));
        for (int line = 0; line < 9; ++line)
            painter.drawRect(QRectF(page.left() + 12, page.top() + 36 + line * 12, line % 4 == 3 ? 58 : 96, 3));
    }
    return picture;
}

// The value of the leading decimal digits of `text` ("13.5" gives 13, "FW_REGULAR" 0).
int leading_number(const QString& text)
{
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9' || value > 100000)
            break;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

}  // namespace

CIVAboutDlg::CIVAboutDlg(QWidget* parent) : QDialog(parent)
{
    IVSetDialogTitle(this, kDialog);
    auto* picture = IVNewItem<QLabel>(20101, this);
    picture->setPixmap(about_picture());
    picture->setGeometry(QRect(QPoint(0, 0), kPicture));
    auto* product = IVNewItem<QLabel>(10017, this);
    product->move(10, 11);
    for (uint32_t id : {20102u, 10018u, 20103u})
        IVNewItem<QLabel>(id, this);
    // The texts lie over the picture: black on a transparent background.
    for (uint32_t id : {10017u, 20102u, 10018u, 20103u}) {
        QLabel* label = IVDlgItem<QLabel>(this, id);
        label->setAutoFillBackground(false);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }
    auto* web = IVNewItem<QPushButton>(10016, this);
    web->setText(CIVStringTable::LoadDialog(kDialog, 10016));
    connect(web, &QPushButton::clicked, this, &CIVAboutDlg::OnWebSite);
    auto* ok = IVNewItem<QPushButton>(1, this);
    ok->setText(CIVStringTable::LoadDialog(kDialog, 1));
    ok->setDefault(true);
    ok->adjustSize();
    web->adjustSize();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

int CIVAboutDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CIVAboutDlg::OnInitDialog()
{
    web_address_ = CIVStringTable::Load(10003);
    auto* web = IVDlgItem<QPushButton>(this, 10016);
    web->setVisible(!web_address_.isEmpty());
    web->setEnabled(!web_address_.isEmpty());
    IVDlgItem<QPushButton>(this, 1)->setFocus(Qt::OtherFocusReason);
    SetTexts();
    for (uint32_t id : {20102u, 10018u, 20103u})
        AutoSize(id);
    Layout();
}

void CIVAboutDlg::SetTexts()
{
    const std::pair<uint32_t, uint32_t> texts[] = {{10017, 10001}, {20102, 20104}, {10018, 10002}, {20103, 20105}};
    for (auto [control, string] : texts)
        IVDlgItem<QLabel>(this, control)->setText(CIVStringTable::Load(string));
    struct FontStrings {
        uint32_t control, size, face, weight;
    };
    const FontStrings fonts[] = {{20102, 20106, 20107, 20108}, {10018, 10009, 10010, 10011}, {20103, 20109, 20110, 20111}};
    for (const FontStrings& f : fonts) {
        QFont font;
        if (CreateFontFromStrings(f.size, f.face, f.weight, &font))
            IVDlgItem<QLabel>(this, f.control)->setFont(font);
    }
}

bool CIVAboutDlg::CreateFontFromStrings(uint32_t size_id, uint32_t face_id, uint32_t weight_id, QFont* font) const
{
    const QString size = CIVStringTable::Load(size_id).left(63);
    const QString face = CIVStringTable::Load(face_id).left(63);
    const QString weight = CIVStringTable::Load(weight_id).left(63);
    if (size.isEmpty() || face.isEmpty() || weight.isEmpty())
        return false;
    QFont made(face);
    // Points to pixels at the screen's vertical resolution, rounded as MulDiv rounds.
    made.setPixelSize(std::max(1, (leading_number(size) * logicalDpiY() + 36) / 72));
    const int value = leading_number(weight);
    made.setWeight(value >= 1 && value <= 1000 ? QFont::Weight(value) : QFont::Normal);
    *font = made;
    return true;
}

bool CIVAboutDlg::MeasureText(const QWidget* window, const QString& text, int* width, int* height)
{
    *width = 0;
    *height = 0;
    if (window == nullptr)
        return false;
    const QFontMetrics metrics(window->font());
    for (const QString& line : text.left(1023).split(u'\n')) {
        *width = std::max(*width, metrics.horizontalAdvance(line));
        *height += metrics.height();
    }
    return true;
}

void CIVAboutDlg::AutoSize(uint32_t id)
{
    QLabel* label = IVDlgItem<QLabel>(this, id);
    int width = 0;
    int height = 0;
    if (MeasureText(label, label->text().left(256), &width, &height))
        label->resize(width, height);
}

void CIVAboutDlg::Layout()
{
    // The window manager draws frame and caption, so the client area is what is sized here: the picture
    // with the buttons below it, or, where the screen is too low for that, the buttons over the foot of
    // the picture, its pale corner below the texts, and the picture cut to the screen's height.
    auto* ok = IVDlgItem<QPushButton>(this, 1);
    auto* web = IVDlgItem<QPushButton>(this, 10016);
    const int room = IVRoomOnScreen(this).height();
    const int below = ok->height() + 14;
    const int height = kPicture.height() + below <= room ? kPicture.height() + below
                                                          : std::clamp(room, below, kPicture.height());
    const QSize client(kPicture.width(), height);
    setFixedSize(client);
    IVDlgItem<QLabel>(this, 20103)->move(19, 298);
    IVDlgItem<QLabel>(this, 20102)->move(19, 163);
    IVDlgItem<QLabel>(this, 10018)->move(50, 194);
    ok->move(client.width() - ok->width() - 20, client.height() - ok->height() - 7);
    web->move(ok->x() - web->width() - 4, ok->y());
    // Over the picture, once it reaches under them.
    ok->raise();
    web->raise();
}

void CIVAboutDlg::OnWebSite()
{
    if (!web_address_.isEmpty())
        QDesktopServices::openUrl(QUrl(web_address_));
}

}  // namespace zot
