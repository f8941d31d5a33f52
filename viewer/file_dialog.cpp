// File dialog: filter, preview panel and Save As name check.
#include "file_dialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QDateTime>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QListView>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <array>

#include "dialog_parts.h"
#include "platform/file_system.h"
#include "platform/prompter.h"
#include "platform/string_table.h"
#include "preview_renderer.h"
#include "screen_fit.h"

namespace zot {

namespace {

constexpr uint32_t kPanel = 134;

// String 129's description with string 130's patterns, as Qt wants them: separated by spaces.
QString filter_text()
{
    QString patterns = CIVStringTable::Load(130);
    patterns.replace(u';', u' ');
    QString description = CIVStringTable::Load(129);
    description.truncate(description.indexOf(u'('));
    return QStringLiteral("%1 (%2)").arg(description, patterns);
}

enum : int { kNameColumn, kSizeColumn, kTypeColumn, kDateColumn, kColumns };

// The file system model writes sizes and dates in the system's locale; the list shows them in the
// default one, the viewer's language, as it shows the file types.
class LanguageColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr ||
            (index.column() != kSizeColumn && index.column() != kDateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        // A folder's size stays blank.
        if (index.column() == kSizeColumn)
            return files->isDir(file) ? QIdentityProxyModel::data(index, role)
                                      : QLocale().formattedDataSize(files->size(file));
        return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
    }
};

// The icon and type of each listed file, from its name and from what the listing read of it on the
// file system model's own thread. Qt's own provider asks the file system again for every file (a stat
// to tell devices and pipes apart, the contents where the name says nothing), and it does so on the
// user-interface thread, as each batch of the listing arrives: on a slow disk or network folder that
// holds the whole interface for as many stats as the folder has files.
class ListedFileIcons : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::icon(info.isDir() ? QAbstractFileIconProvider::Folder
                                                        : QAbstractFileIconProvider::File);
        const QMimeType type = TypeOf(info);
        const QIcon file = QFileIconProvider::icon(QAbstractFileIconProvider::File);
        return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), file));
    }

    QString type(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType type = TypeOf(info);
        return type.comment().isEmpty() ? type.name() : type.comment();
    }

private:
    QMimeType TypeOf(const QFileInfo& info) const
    {
        return types_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }

    QMimeDatabase types_;
};

// One for every dialog, living as long as the program: the file system model's thread may still ask it
// while a dialog's model is being destroyed.
QAbstractFileIconProvider* listed_file_icons()
{
    static ListedFileIcons icons;
    return &icons;
}

// Texts as wide as the widest entries of the name (the proposed one), size, type and date columns, for
// the columns' first widths while the folder is being listed: the list shows TIFF files and folders.
std::array<QStringList, kColumns> column_samples(const QString& file_name)
{
    const QLocale locale;
    std::array<QStringList, kColumns> samples;
    samples[kNameColumn] << file_name;
    for (qint64 unit : {qint64(1) << 10, qint64(1) << 20, qint64(1) << 30})
        samples[kSizeColumn] << locale.formattedDataSize(unit * 1023 + unit * 99 / 100);
    samples[kTypeColumn] << QMimeDatabase().mimeTypeForName(QStringLiteral("image/tiff")).comment();
    for (int month = 1; month <= 12; ++month)
        samples[kDateColumn] << locale.toString(QDateTime(QDate(2000, month, 28), QTime(23, 58, 58)),
                                                QLocale::ShortFormat);
    return samples;
}

int widest_text(const QFontMetrics& metrics, const QStringList& texts)
{
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return widest;
}

// The width each column needs: its header's, its entries', and the samples' until the folder is
// listed. The size, type and date columns never become narrower than they are.
std::array<int, kColumns> columns_needed(const QTreeView& details, const QString& file_name)
{
    const QHeaderView& header = *details.header();
    const bool listed = details.model()->rowCount(details.rootIndex()) > 0;
    const std::array<QStringList, kColumns> samples = column_samples(file_name);
    const int text_margin =
        2 * (details.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &details) + 1);
    std::array<int, kColumns> needed{};
    for (int column = 0; column < kColumns; ++column) {
        needed[column] = std::max(header.sectionSizeHint(column),
                                  static_cast<const QAbstractItemView&>(details).sizeHintForColumn(column));
        if (!listed)
            needed[column] =
                std::max(needed[column], widest_text(details.fontMetrics(), samples[column]) + text_margin);
        if (column != kNameColumn)
            needed[column] = std::max(needed[column], header.sectionSize(column));
    }
    return needed;
}

// The width of a view's frame and of a vertical bar, whether the bar shows yet or not.
int frame_and_bar(const QAbstractScrollArea& view)
{
    return 2 * view.frameWidth() + view.verticalScrollBar()->sizeHint().width();
}

// Gives the side pane the room its places need (at most half), the size, type and date columns their
// widths, and the name column the rest, but never less than its header needs.
void share_out(QSplitter& splitter, QHeaderView& header, const std::array<int, kColumns>& needed,
               int places_needed, int details_frame)
{
    const QList<int> shares = splitter.sizes();
    const int total = shares.value(0) + shares.value(1);
    const int places_share = std::max(shares.value(0), std::min(places_needed, total / 2));
    splitter.setSizes({places_share, total - places_share});
    int room = total - places_share - details_frame;
    for (int column = kSizeColumn; column < kColumns; ++column) {
        header.resizeSection(column, needed[column]);
        room -= needed[column];
    }
    header.resizeSection(kNameColumn, std::max(header.sectionSizeHint(kNameColumn), room));
}

}  // namespace

uint32_t IVCheckSaveName(const QString& full_path)
{
    const QString name = full_path.section(u'/', -1);
    for (QChar c : name)
        if (QStringView(u"\\/:,;*?\"<>|").contains(c))
            return 1205;
    if (full_path.toUtf8().size() >= 255)
        return 1206;
    return 0;
}

CIVFileDialog::CIVFileDialog(bool open, const QString& file_name, const CIVExports* exports, CIVPrompter* prompter,
                             QWidget* parent)
    : QFileDialog(parent), open_dialog(open ? 1 : 0), prompter_(prompter)
{
    asked_.start();
    setOption(QFileDialog::DontUseNativeDialog);
    setIconProvider(listed_file_icons());
    setProxyModel(new LanguageColumns(this));
    setNameFilter(filter_text());
    setDefaultSuffix(QStringLiteral("tif"));
    if (open) {
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::ExistingFile);
    } else {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        if (!file_name.isEmpty())
            selectFile(file_name);
    }
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) {
        current_path_ = path;
        OnFileNameChange();
    });
    // Each folder listed may need wider columns than the one before.
    if (auto* files = findChild<QFileSystemModel*>())
        connect(files, &QFileSystemModel::directoryLoaded, this, &CIVFileDialog::OnFolderListed, Qt::QueuedConnection);
    if (!open)
        return;

    // The panel beside the standard controls: the preview area with its picture or message, and the
    // Preview Image box under it, off when the dialog opens.
    renderer_ = new CIVPreviewRenderer(exports, this);
    connect(renderer_, &CIVPreviewRenderer::rendered, this, &CIVFileDialog::OnRendered);
    auto* panel = IVNewItem<QWidget>(kPanel);
    auto* area = IVNewItem<QWidget>(3006);
    area->setFixedSize(kPreviewArea, kPreviewArea);
    auto* area_layout = new QGridLayout(area);
    area_layout->setContentsMargins(0, 0, 0, 0);
    picture_ = IVNewItem<QLabel>(3004);
    picture_->setAlignment(Qt::AlignCenter);
    message_ = new QLabel;
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->hide();
    area_layout->addWidget(picture_, 0, 0, Qt::AlignCenter);
    area_layout->addWidget(message_, 0, 0);
    preview_box_ = IVNewItem<QCheckBox>(3005);
    preview_box_->setText(CIVStringTable::LoadDialog(kPanel, 3005));
    auto* column = new QVBoxLayout(panel);
    column->addStretch();
    column->addWidget(area);
    column->addSpacing(4);
    column->addWidget(preview_box_);
    column->addStretch();
    connect(preview_box_, &QCheckBox::toggled, this, &CIVFileDialog::OnPreviewCheck);
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(panel, 0, grid->columnCount(), grid->rowCount(), 1);
}

CIVFileDialog::~CIVFileDialog()
{
    // The renderer waits for a preview in progress; none may arrive at a half-destroyed dialog.
    delete renderer_;
}

void CIVFileDialog::showEvent(QShowEvent* event)
{
    // Fitted before Qt places the dialog, which then centres it over its parent at the fitted size.
    FitColumns();
    QFileDialog::showEvent(event);
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
    awaiting_placement_ = true;
}

void CIVFileDialog::moveEvent(QMoveEvent* event)
{
    QFileDialog::moveEvent(event);
    FollowCompletion();
}

void CIVFileDialog::resizeEvent(QResizeEvent* event)
{
    QFileDialog::resizeEvent(event);
    FollowCompletion();
}

void CIVFileDialog::FollowCompletion()
{
    const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QCompleter* completer = name != nullptr ? name->completer() : nullptr;
    // Completing again places the list where the field is now.
    if (completer != nullptr && completer->popup()->isVisible())
        completer->complete();
}

bool CIVFileDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (awaiting_placement_ && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed())
        OnPlaced();
    return QFileDialog::eventFilter(watched, event);
}

int CIVFileDialog::exec()
{
    AwaitListing();
    return QFileDialog::exec();
}

void CIVFileDialog::AwaitListing()
{
    auto* files = findChild<QFileSystemModel*>();
    if (files == nullptr || listed_)
        return;
    // The wait counts from the command, so that the dialog's making, showing and mapping fall
    // within the time it promises too.
    const auto left = kListingWait - kShowing - std::chrono::milliseconds(asked_.elapsed());
    if (left <= std::chrono::milliseconds(0))
        return;
    QEventLoop loop;
    // After OnFolderListed, which is connected first.
    connect(this, &CIVFileDialog::folderListed, &loop, &QEventLoop::quit);
    QTimer::singleShot(left, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void CIVFileDialog::OnFolderListed(const QString& folder)
{
    const auto* files = findChild<QFileSystemModel*>();
    if (files != nullptr && folder == files->rootPath()) {
        listed_ = true;
        emit folderListed();
    }
    // Between the mapping of the window and the window manager's placing of it, Qt does not know where
    // the window is: a resize then would carry a wrong position along, which the window manager obeys.
    if (awaiting_placement_) {
        refit_when_placed_ = true;
        return;
    }
    RefitColumns();
}

void CIVFileDialog::OnPlaced()
{
    awaiting_placement_ = false;
    if (refit_when_placed_) {
        refit_when_placed_ = false;
        FitColumns();
    }
    // Qt's placing reckons with a frame it can only guess at.
    IVKeepWholeOnScreen(this);
}

void CIVFileDialog::RefitColumns()
{
    if (FitColumns())
        IVKeepWholeOnScreen(this);
}

bool CIVFileDialog::FitColumns()
{
    auto* details = findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* places = findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"));
    if (details == nullptr || places == nullptr || splitter == nullptr || splitter->count() != 2 ||
        details->header()->count() < kColumns || !isVisible())
        return false;
    const std::array<int, kColumns> needed = columns_needed(*details, QFileInfo(SelectedPath()).fileName());
    int details_needed = frame_and_bar(*details);
    for (int width : needed)
        details_needed += width;
    const int places_needed =
        static_cast<const QAbstractItemView*>(places)->sizeHintForColumn(0) + frame_and_bar(*places);
    const QList<int> shares = splitter->sizes();
    const bool grew = WidenWithinScreen(std::max(0, places_needed - shares.value(0)) +
                                        std::max(0, details_needed - shares.value(1)));
    share_out(*splitter, *details->header(), needed, places_needed, frame_and_bar(*details));
    return grew;
}

bool CIVFileDialog::WidenWithinScreen(int more)
{
    if (more <= 0)
        return false;
    const int wanted = std::min(width() + more, IVRoomOnScreen(this).width());
    if (wanted <= width())
        return false;
    resize(wanted, height());
    return true;
}

QString CIVFileDialog::SelectedPath() const
{
    if (!current_path_.isEmpty())
        return current_path_;
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

void CIVFileDialog::OnFileNameChange()
{
    if (!open_dialog || !preview_box_->isChecked())
        return;
    const QString path = SelectedPath();
    // A folder is not a selection to preview.
    if (path.isEmpty() || path == previewed_path || QFileInfo(path).isDir())
        return;
    previewed_path = path;
    // A pipe, socket or device never reaches the library: it cannot be previewed, and saying so at once
    // keeps the dialog from waiting on it.
    if (!CIVIsRegularFile(path.toLocal8Bit().toStdString())) {
        awaited_ = 0;
        unsetCursor();
        ShowPreview(QImage());
        return;
    }
    awaited_ = renderer_->Render(path, QSize(kPreviewArea, kPreviewArea));
    setCursor(Qt::BusyCursor);
}

void CIVFileDialog::OnRendered(quint64 number, const QImage& image)
{
    // Only the latest selection's preview is shown; one for an earlier selection is late.
    if (number != awaited_)
        return;
    awaited_ = 0;
    unsetCursor();
    if (preview_box_->isChecked())
        ShowPreview(image);
}

void CIVFileDialog::ShowPreview(const QImage& image)
{
    if (image.isNull()) {
        ClearPicture();
        message_->setText(CIVStringTable::Load(1202));
        message_->show();
    } else {
        message_->hide();
        picture_->setPixmap(QPixmap::fromImage(image));
        picture_->setFixedSize(image.size());
        picture_->show();
    }
    emit previewShown();
}

void CIVFileDialog::ClearPicture()
{
    picture_->clear();
    picture_->hide();
}

void CIVFileDialog::OnPreviewCheck(bool checked)
{
    if (!open_dialog)
        return;
    if (checked) {
        OnFileNameChange();
        return;
    }
    ClearPicture();
    message_->hide();
    previewed_path.clear();
    awaited_ = 0;
    unsetCursor();
}

bool CIVFileDialog::OnFileNameOK()
{
    if (open_dialog)
        return true;
    const QString path = SelectedPath();
    const uint32_t problem = IVCheckSaveName(path);
    if (problem == 0)
        return true;
    if (prompter_) {
        QString text = CIVStringTable::Load(problem);
        prompter_->Inform(problem == 1205 ? text.replace(QStringLiteral("%s"), path) : text);
    }
    return false;
}

void CIVFileDialog::accept()
{
    // Save As checks the typed name before Qt accepts it (and asks about replacing a file).
    if (!open_dialog) {
        const QStringList files = selectedFiles();
        current_path_ = files.isEmpty() ? QString() : files.first();
        if (!current_path_.isEmpty() && !QFileInfo(current_path_).isDir() && !OnFileNameOK())
            return;
    }
    QFileDialog::accept();
}

}  // namespace zot
