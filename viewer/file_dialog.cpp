// File dialog: filter, preview panel and Save As name check.
#include "file_dialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "dialog_parts.h"
#include "platform/file_system.h"
#include "platform/prompter.h"
#include "platform/string_table.h"
#include "preview_renderer.h"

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
    setOption(QFileDialog::DontUseNativeDialog);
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
