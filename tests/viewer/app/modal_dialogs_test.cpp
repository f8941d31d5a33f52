// The dialogs as the commands run them, modally, in the whole window: worker completions keep
// updating the window behind the Open dialog; the Print dialog's fit choice and range, and its
// Cancel; the end of the print preview on another page; File Properties of the open file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeDatabase>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <iostream>

#include "dialog_parts.h"
#include "file_dialog.h"
#include "image_viewer_view.h"
#include "modal_dialogs.h"
#include "platform/string_table.h"
#include "print_preview_dlg.h"
#include "print_setup_dlg.h"
#include "printing_dlg.h"
#include "property_dlg.h"
#include "screen_fit.h"
#include "support/frame_fixture.h"
#include "support/pdf_tools.h"
#include "thumbnail_view.h"

namespace zot::test {
namespace {

class ModalDialogsTest : public FrameTest {
protected:
    void StartWithModalDialogs()
    {
        Start();
        app->set_dialogs(std::make_unique<CIVModalDialogs>(*app));
        dialogs = nullptr;
        pdf = QString::fromStdString((dir.path() / "printed.pdf").string());
        QPrinter& printer = app->printer();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setResolution(100);
    }

    // Runs `inside` on the next modal dialog of class T once it is up, then cancels it unless `inside`
    // ended it. `ran` tells whether it came up.
    template <class T>
    void WhenUp(std::function<void(T&)> inside, bool* ran)
    {
        WhenModalUp<T>(std::move(inside), ran, 5000);
    }

    // Runs Open or Save As (`command`) as the command does, in `language`, over the document "a.tif" in
    // a folder of its own that also holds a subfolder and what `fill` makes in it, the window `window`
    // in size; `inside` gets the dialog once it is up.
    void InFileDialog(CIVLanguage language, uint32_t command, QSize window,
                      const std::function<void(const std::filesystem::path&)>& fill,
                      const std::function<void(CIVFileDialog&, const std::filesystem::path&)>& inside)
    {
        CIVStringTable::SetLanguage(language);
        CIVStringTable::InstallFrameworkTexts();
        const std::filesystem::path folder = dir.path() / ("folder" + std::to_string(++folders_));
        std::filesystem::create_directories(folder / "Scans");
        fill(folder);
        Start(window);
        app->set_dialogs(std::make_unique<CIVModalDialogs>(*app));
        dialogs = nullptr;
        OpenAndShow((folder / "a.tif").c_str());
        // Open opens in the folder a file dialog showed last.
        QFileDialog().setDirectory(QString::fromStdString(folder.string()));
        bool ran = false;
        WhenUp<CIVFileDialog>([&](CIVFileDialog& dialog) { inside(dialog, folder); }, &ran);
        frame()->commands().Execute(command);
        EXPECT_TRUE(ran);
        app.reset();
        CIVStringTable::SetLanguage(CIVLanguage::english);
        CIVStringTable::InstallFrameworkTexts();
    }

    // Makes the file `name` in the folder it is given.
    std::function<void(const std::filesystem::path&)> OneFile(const char* name)
    {
        return [this, name](const std::filesystem::path& folder) { dir.file((folder / name).string()); };
    }

    int PrintedPageRenders()
    {
        int count = 0;
        for (const FakeCall& call : library.calls())
            count += call.use_geometry != 0 ? 1 : 0;
        return count;
    }

    QString pdf;
    int folders_ = 0;
};

// Waits until the file dialog's detail view lists `entries` entries.
bool Listed(const CIVFileDialog& dialog, int entries)
{
    const auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    return details != nullptr &&
           spin_until([&] { return details->model()->rowCount(details->rootIndex()) == entries; });
}

TEST_F(ModalDialogsTest, CompletionsKeepUpdatingTheWindowBehindTheOpenDialog)
{
    StartWithModalDialogs();
    OpenAndShow("a.tif");
    const QString path = document()->path();
    // Page 2's attributes first (the fit computation waits for them), then its image held.
    CIVPageAttributes attributes{};
    ASSERT_EQ(document()->image_file().GetPageAttributesSync(2, 0, &attributes), ZOTIF_OK);
    library.Hold();
    ASSERT_EQ(document()->GoToPage(2), ZOTIF_OK);

    bool ran = false;
    bool installed_behind = false;
    bool drawn_behind = false;
    WhenUp<CIVFileDialog>(
        [&](CIVFileDialog& dialog) {
            EXPECT_TRUE(dialog.isModal()) << "the window behind takes no input";
            EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
            QSignalSpy installed(document(), &CImageViewerDoc::pageImageInstalled);
            QSignalSpy drawn(frame()->image_view(), &CImageViewerView::pageDrawn);
            library.ReleaseAll();
            installed_behind = spin_until([&] { return !installed.isEmpty() && installed.at(0).at(1).toBool(); });
            drawn_behind = spin_until([&] { return !drawn.isEmpty(); });
            EXPECT_EQ(QApplication::activeModalWidget(), &dialog) << "the dialog is still up";
        },
        &ran);
    frame()->commands().Execute(ID_FILE_OPEN);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(installed_behind) << "the page image was collected while the dialog was up";
    EXPECT_TRUE(drawn_behind) << "and the page view drew it";
    EXPECT_EQ(document()->path(), path) << "cancelled: the document is as it was";
    EXPECT_TRUE(document()->is_open());
}

TEST_F(ModalDialogsTest, PrintDialogRangeAndFitChoiceStayForTheNextPrintSetup)
{
    StartWithModalDialogs();
    OpenAndShow("a.tif");
    bool ran = false;
    WhenUp<CIVPrintSetupDlg>(
        [&](CIVPrintSetupDlg& dialog) {
            EXPECT_EQ(dialog.minPage(), 1);
            EXPECT_EQ(dialog.maxPage(), 3);
            EXPECT_FALSE(dialog.testOption(QAbstractPrintDialog::PrintSelection));
            EXPECT_FALSE(dialog.box(3002)->isChecked());
            dialog.box(3002)->setChecked(true);
            dialog.reject();
        },
        &ran);
    frame()->commands().Execute(ID_FILE_PRINT);
    ASSERT_TRUE(ran);
    EXPECT_EQ(app->fit_to_paper, 0u) << "Cancel keeps the choices";
    EXPECT_EQ(PrintedPageRenders(), 0) << "and renders nothing";
    EXPECT_FALSE(QFileInfo::exists(pdf));

    WhenUp<CIVPrintSetupDlg>(
        [&](CIVPrintSetupDlg& dialog) {
            dialog.box(3002)->setChecked(true);
            // The user's choice of pages 2 to 3, in Qt's own controls.
            dialog.findChild<QAbstractButton*>(QStringLiteral("printRange"))->click();
            dialog.findChild<QSpinBox*>(QStringLiteral("to"))->setValue(3);
            dialog.findChild<QSpinBox*>(QStringLiteral("from"))->setValue(2);
            dialog.accept();
        },
        &ran);
    frame()->commands().Execute(ID_FILE_PRINT);
    ASSERT_TRUE(ran);
    EXPECT_EQ(app->fit_to_paper, 1u);
    EXPECT_EQ(app->fit_to_print_area, 0u);
    std::vector<uint32_t> printed;
    for (const FakeCall& call : library.calls())
        if (call.use_geometry)
            printed.push_back(call.page);
    EXPECT_EQ(printed, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(PdfPageCount(pdf), 2);

    bool checked = false;
    WhenUp<CIVPrintSetupDlg>([&](CIVPrintSetupDlg& dialog) { checked = dialog.box(3002)->isChecked(); }, &ran);
    frame()->commands().Execute(ID_FILE_PRINT_SETUP);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(checked) << "the Print dialog's choice is Print Setup's initial state";
    EXPECT_EQ(app->fit_to_paper, 1u);
}

TEST_F(ModalDialogsTest, PrintShowsThePrintingDialogOverTheWindowPageByPage)
{
    StartWithModalDialogs();
    OpenAndShow("a.tif");
    bool ran = false;
    WhenUp<CIVPrintSetupDlg>([&](CIVPrintSetupDlg& dialog) { dialog.accept(); }, &ran);
    QWidget* parent = nullptr;
    QString document_name;
    QStringList pages;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* printing = qobject_cast<CIVPrintingDlg*>(QApplication::activeModalWidget())) {
            parent = printing->parentWidget();
            document_name = IVDlgItem<QLabel>(printing, CIVPrintingDlg::kDocumentName)->text();
            const QString page = IVDlgItem<QLabel>(printing, CIVPrintingDlg::kPageNumber)->text();
            if (pages.isEmpty() || pages.last() != page)
                pages << page;
        }
    });
    watch.start(0);
    frame()->commands().Execute(ID_FILE_PRINT);
    ASSERT_TRUE(ran);
    EXPECT_EQ(parent, frame());
    EXPECT_EQ(document_name, QStringLiteral("a.tif"));
    EXPECT_EQ(pages, (QStringList{QStringLiteral("Page 1 of 3"), QStringLiteral("Page 2 of 3"),
                                  QStringLiteral("Page 3 of 3")}));
    EXPECT_EQ(PdfPageCount(pdf), 3);
}

TEST_F(ModalDialogsTest, PreviewClosedOnAnotherPageMakesItCurrentAndShowsIt)
{
    library.page_count = 5;
    StartWithModalDialogs();
    OpenAndShow("a.tif");
    bool ran = false;
    WhenUp<CIVPrintPreviewDlg>(
        [&](CIVPrintPreviewDlg& preview) {
            EXPECT_EQ(preview.page(), 1u) << "starts at the current page";
            for (int i = 0; i < 3; ++i)
                preview.OnNextPage();
            EXPECT_FALSE(frame()->acceptDrops()) << "no dropped files during the preview";
        },
        &ran);
    QSignalSpy installed(document(), &CImageViewerDoc::pageImageInstalled);
    frame()->commands().Execute(ID_FILE_PRINT_PREVIEW);
    ASSERT_TRUE(ran);
    EXPECT_EQ(document()->current_page(), 4u);
    EXPECT_EQ(frame()->thumbnail_view()->currentRow(), 3);
    EXPECT_TRUE(frame()->acceptDrops());
    // The view does not keep page 1's image under "Page 4 of 5".
    ASSERT_TRUE(spin_until([&] {
        for (const QList<QVariant>& signal : installed)
            if (signal.at(1).toBool())
                return true;
        return false;
    }));
    const std::vector<FakeCall> calls = library.calls();
    const auto last_display = std::find_if(calls.rbegin(), calls.rend(), [](const FakeCall& call) {
        return call.kind == CIVREQ_PAGE_IMAGE && call.use_geometry == 0;
    });
    ASSERT_NE(last_display, calls.rend());
    EXPECT_EQ(last_display->page, 4u);
}

struct FileDialogRow {
    const char* name;
    CIVLanguage language;
    uint32_t command;
    // A TIFF file beside the document, in the folder the dialog lists with a subfolder.
    const char* file;
    // Whether the screen has room for the file's whole name beside the other columns.
    bool name_fits;
};

const FileDialogRow kFileDialogRows[] = {
    {"Open, English", CIVLanguage::english, ID_FILE_OPEN, "March letter.tif", true},
    {"Save As, English", CIVLanguage::english, ID_FILE_SAVE_AS, "March letter.tif", true},
    {"Open, Japanese", CIVLanguage::japanese, ID_FILE_OPEN, "三月の手紙.tif", true},
    {"Save As, Japanese", CIVLanguage::japanese, ID_FILE_SAVE_AS, "三月の手紙.tif", true},
    // The name column gives way, the others still read whole.
    {"Open, a name too long for the screen", CIVLanguage::english, ID_FILE_OPEN,
     "A letter whose name runs on and on, longer than any screen has room for beside the rest.tif", false},
};

// The room an item view's text needs, beside its icon where it has one, as the item delegate lays it out.
int ItemTextRoom(const QAbstractItemView& view, const QString& text, bool with_icon)
{
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    int room = view.fontMetrics().horizontalAdvance(text) + 2 * margin;
    if (with_icon) {
        const int icon = view.iconSize().isValid()
                             ? view.iconSize().width()
                             : view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
        room += icon + 2 * margin;
    }
    return room;
}

// The Open and Save As dialogs as the commands open them, in the document's folder (Open opens in the
// folder a file dialog showed last), in both languages, once the folder is listed: the name, size,
// type and date columns each as wide as their header and every entry, all of them in view without
// scrolling, every place in the side pane whole, the dialog on the screen.
TEST_F(ModalDialogsTest, OpenAndSaveAsOpenWithEveryColumnAndPlaceReadWhole)
{
    for (const FileDialogRow& row : kFileDialogRows) {
        SCOPED_TRACE(row.name);
        InFileDialog(
            row.language, row.command, QSize(1000, 800), OneFile(row.file),
            [&](CIVFileDialog& dialog, const std::filesystem::path& folder) {
                EXPECT_EQ(dialog.directory().absolutePath().toStdString(), folder.string());
                auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
                auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
                ASSERT_NE(details, nullptr);
                ASSERT_NE(places, nullptr);
                ASSERT_TRUE(details->isVisible()) << "the detail view is shown";
                const QModelIndex listed = details->rootIndex();
                const QAbstractItemModel* model = details->model();
                ASSERT_TRUE(Listed(dialog, 3)) << "the document, the file beside it and the subfolder";
                spin(100);
                const QRect screen = dialog.screen()->availableGeometry();
                EXPECT_TRUE(screen.contains(dialog.frameGeometry()))
                    << "dialog " << QDebug::toString(dialog.frameGeometry()).toStdString()
                    << " on a screen of " << QDebug::toString(screen).toStdString();
                const QHeaderView* header = details->header();
                EXPECT_EQ(details->horizontalScrollBar()->maximum(), 0) << "no column out of view";
                for (int column = 0; column < 4; ++column) {
                    const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
                    SCOPED_TRACE(title.toStdString());
                    const int width = header->sectionSize(column);
                    const int left = header->sectionViewportPosition(column);
                    EXPECT_FALSE(header->isSectionHidden(column));
                    EXPECT_GE(left, 0);
                    EXPECT_LE(left + width, header->viewport()->width()) << "in view";
                    EXPECT_GE(width, header->sectionSizeHint(column)) << "the header whole";
                    for (int entry = 0; entry < model->rowCount(listed); ++entry) {
                        const QString text = model->index(entry, column, listed).data().toString();
                        const bool fits = width >= ItemTextRoom(*details, text, column == 0);
                        if (column == 0 && text == QString::fromUtf8(row.file))
                            EXPECT_EQ(fits, row.name_fits) << text.toStdString();
                        else
                            EXPECT_TRUE(fits) << text.toStdString();
                    }
                }
                for (int place = 0; place < places->model()->rowCount(); ++place) {
                    const QString text = places->model()->index(place, 0).data().toString();
                    EXPECT_GE(places->viewport()->width(), ItemTextRoom(*places, text, true))
                        << text.toStdString();
                }
            });
    }
}

// The centre of a window's inner area on the screen.
QPoint InnerCentre(const QWidget& window)
{
    return window.mapToGlobal(QPoint(window.width() / 2, window.height() / 2));
}

// How many entries a file dialog listed at the moment it was shown (-1: none was shown).
class ListedWhenShown : public QObject {
public:
    ListedWhenShown() { qApp->installEventFilter(this); }
    ~ListedWhenShown() override { qApp->removeEventFilter(this); }

    int entries = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<CIVFileDialog*>(watched);
        if (event->type() == QEvent::Show && dialog != nullptr && entries < 0) {
            const auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            entries = details->model()->rowCount(details->rootIndex());
        }
        return QObject::eventFilter(watched, event);
    }
};

// With room on the screen, Open and Save As open centred over the window, at the width their columns
// need: their folder is listed before they show (they wait for it, up to half a second), and they stay
// as they opened.
TEST_F(ModalDialogsTest, OpenAndSaveAsOpenCentredOverTheWindowAtTheirListedWidth)
{
    for (const FileDialogRow& row : kFileDialogRows) {
        if (!row.name_fits)
            continue;
        SCOPED_TRACE(row.name);
        ListedWhenShown shown;
        InFileDialog(
            row.language, row.command, QSize(780, 760), OneFile(row.file), [&](CIVFileDialog& dialog, const auto&) {
                const QRect screen = dialog.screen()->availableGeometry();
                const QRect placed = dialog.frameGeometry();
                ASSERT_TRUE(screen.contains(placed)) << QDebug::toString(placed).toStdString();
                const QPoint off_centre = InnerCentre(dialog) - InnerCentre(*frame());
                EXPECT_LE(std::abs(off_centre.x()), 1) << "dialog " << QDebug::toString(placed).toStdString();
                EXPECT_LE(std::abs(off_centre.y()), 1) << "dialog " << QDebug::toString(placed).toStdString();
                EXPECT_EQ(shown.entries, 3) << "listed when it shows";
                ASSERT_TRUE(Listed(dialog, 3));
                spin(100);
                EXPECT_EQ(dialog.frameGeometry(), placed)
                    << "now " << QDebug::toString(dialog.frameGeometry()).toStdString() << ", placed "
                    << QDebug::toString(placed).toStdString();
            });
    }
}

// A folder of 2,000 files takes Qt's file system model longer to list than the dialogs take to come up,
// and far less than the half second they wait for it: they show it listed, at the width it needs.
TEST_F(ModalDialogsTest, OpenAndSaveAsWaitForTheirFolderToBeListedBeforeTheyShow)
{
    const auto many_files = [](const std::filesystem::path& folder) {
        for (int file = 0; file < 2000; ++file)
            std::ofstream(folder / ("scan " + std::to_string(file) + ".tif")) << "II*";
    };
    for (uint32_t command : {ID_FILE_OPEN, ID_FILE_SAVE_AS}) {
        SCOPED_TRACE(command == ID_FILE_OPEN ? "Open" : "Save As");
        ListedWhenShown shown;
        InFileDialog(CIVLanguage::english, command, QSize(780, 760), many_files, [&](CIVFileDialog& dialog, const auto&) {
            EXPECT_EQ(shown.entries, 2002) << "the files, the document and the subfolder listed when it shows";
            ASSERT_TRUE(Listed(dialog, 2002));
        });
    }
}

// The wait for the listing counts from the command that asked for the dialog and leaves time to show
// it: a dialog asked for now waits for its 2,000 files; one asked for as long ago as its wait less
// that time (a slow making, or a folder that lists slowly) shows at once, unlisted, and takes its
// files when they come, whole on the screen.
TEST_F(ModalDialogsTest, OpenAndSaveAsShowWithinTheirWaitCountedFromTheCommand)
{
    using std::chrono::milliseconds;
    struct Row {
        const char* name;
        milliseconds asked_before;
        int listed_when_shown;
    };
    const Row rows[] = {
        {"asked now", milliseconds(0), 2000},
        {"asked the wait less the showing ago",
         CIVFileDialog::kListingWait - CIVFileDialog::kShowing + milliseconds(20), 0},
    };
    const std::filesystem::path folder = dir.path() / "many";
    std::filesystem::create_directories(folder);
    for (int file = 0; file < 2000; ++file)
        std::ofstream(folder / ("scan " + std::to_string(file) + ".tif")) << "II*";
    CIVScreenKeeper keeper;
    for (const Row& row : rows) {
        for (bool open : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (open ? ", Open" : ", Save As"));
            QFileDialog().setDirectory(QString::fromStdString(folder.string()));
            QElapsedTimer asked;
            asked.start();
            std::this_thread::sleep_for(row.asked_before);
            CIVFileDialog dialog(open, open ? QString() : QStringLiteral("x.tif"), library.exports(), nullptr);
            dialog.CountWaitFrom(asked);
            ListedWhenShown shown;
            // Once the dialog shows: its waiting runs timers too.
            QTimer up;
            up.setInterval(10);
            QObject::connect(&up, &QTimer::timeout, &dialog, [&] {
                if (!dialog.isVisible())
                    return;
                up.stop();
                EXPECT_TRUE(Listed(dialog, 2000));
                spin(100);
                const QRect screen = dialog.screen()->availableGeometry();
                EXPECT_TRUE(screen.contains(dialog.frameGeometry()))
                    << QDebug::toString(dialog.frameGeometry()).toStdString();
                dialog.reject();
            });
            up.start();
            dialog.exec();
            EXPECT_EQ(shown.entries, row.listed_when_shown);
        }
    }
}

// What the size, type and date columns read for the files FixedFiles makes.
struct ListedTexts {
    const char* small_size;
    const char* large_size;
    const char* type;
    const char* date;
};

// English as the system's locale writes it, for the locales whose texts are known here (a Japanese
// system's English is that of the United States).
const std::pair<const char*, ListedTexts> kEnglishBySystemLocale[] = {
    {"C", {"900 bytes", "2.24 MiB", "TIFF image", "5 Mar 2024 14:07:09"}},
    {"en_US", {"900 bytes", "2.24 MiB", "TIFF image", "3/5/24 2:07 PM"}},
    {"en_GB", {"900 bytes", "2.24 MiB", "TIFF image", "05/03/2024 14:07"}},
};
const ListedTexts kJapanese = {"900 バイト", "2.24 MiB", "TIFF 画像", "2024/03/05 14:07"};

// "small.tif" of 900 bytes and "large.tif" of 2,345,678, both last changed at 14:07:09 on 5 March 2024,
// local time.
void FixedFiles(const std::filesystem::path& folder)
{
    for (const auto& [name, size] : {std::pair<const char*, qint64>{"small.tif", 900}, {"large.tif", 2345678}}) {
        QFile file(QString::fromStdString((folder / name).string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
        ASSERT_TRUE(
            file.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), QFileDevice::FileModificationTime));
    }
}

// A check this system cannot make, said rather than passed over.
void NotChecked(const std::string& what)
{
    std::cout << "[ NOT CHECKED ] " << what << std::endl;
    ::testing::Test::RecordProperty("not_checked", what);
}

// The size, type and date columns in the viewer's language, whatever the system's: sizes and dates as
// that language writes them (English as the system's locale writes it, where that is English), types
// by the system's file type names (shared-mime-info) in that language.
TEST_F(ModalDialogsTest, OpenAndSaveAsListDatesSizesAndTypesInTheViewersLanguage)
{
    struct Row {
        const char* name;
        CIVLanguage language;
        uint32_t command;
    };
    const Row rows[] = {
        {"Open, English", CIVLanguage::english, ID_FILE_OPEN},
        {"Save As, English", CIVLanguage::english, ID_FILE_SAVE_AS},
        {"Open, Japanese", CIVLanguage::japanese, ID_FILE_OPEN},
        {"Save As, Japanese", CIVLanguage::japanese, ID_FILE_SAVE_AS},
    };
    const QString system_locale =
        QLocale::system().language() == QLocale::Japanese ? QStringLiteral("en_US") : QLocale::system().name();
    const ListedTexts* english = nullptr;
    for (const auto& [locale, texts] : kEnglishBySystemLocale)
        if (system_locale == QLatin1String(locale))
            english = &texts;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool japanese = row.language == CIVLanguage::japanese;
        const ListedTexts* expected = japanese ? &kJapanese : english;
        InFileDialog(row.language, row.command, QSize(1000, 800), FixedFiles, [&](CIVFileDialog& dialog, const auto&) {
            ASSERT_TRUE(Listed(dialog, 4));
            const auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
            const QAbstractItemModel& model = *details->model();
            const auto column = [&](const char* name, int number) {
                const QModelIndexList found =
                    model.match(model.index(0, 0, details->rootIndex()), Qt::DisplayRole, QString::fromUtf8(name));
                if (found.size() != 1)
                    return std::string("(not listed)");
                return model.index(found[0].row(), number, found[0].parent()).data().toString().toStdString();
            };
            if (expected == nullptr) {
                NotChecked(std::string(row.name) + ": sizes and dates as the system's locale " +
                           system_locale.toStdString() + " writes them, which are not known here");
            } else {
                EXPECT_EQ(column("small.tif", 1), expected->small_size);
                EXPECT_EQ(column("large.tif", 1), expected->large_size);
                EXPECT_EQ(column("small.tif", 3), expected->date);
                EXPECT_EQ(column("large.tif", 3), expected->date);
            }
            // The type names are the system's, in the language they are asked in.
            const char* type = japanese ? kJapanese.type : "TIFF image";
            const QString system_type = QMimeDatabase().mimeTypeForName(QStringLiteral("image/tiff")).comment();
            if (system_type != QString::fromUtf8(type))
                NotChecked(std::string(row.name) + ": the type column; this system's file type names call TIFF " +
                           "files \"" + system_type.toStdString() + "\" in this language, not \"" + type + "\"");
            else
                EXPECT_EQ(column("small.tif", 2), type);
        });
    }
}

TEST_F(ModalDialogsTest, FilePropertiesShowsTheOpenFile)
{
    StartWithModalDialogs();
    OpenAndShow("props.tif");
    bool ran = false;
    QStringList shown;
    WhenUp<CIVPropertyDlg>(
        [&](CIVPropertyDlg& dialog) {
            shown << IVDlgItem<QLineEdit>(&dialog, 1014)->text() << IVDlgItem<QLineEdit>(&dialog, 1015)->text()
                  << IVDlgItem<QLabel>(&dialog, 3022)->text() << IVDlgItem<QLabel>(&dialog, 3023)->text();
        },
        &ran);
    frame()->commands().Execute(ID_FILE_PROPERTIES);
    ASSERT_TRUE(ran);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("props.tif"), QString::fromStdString(dir.path().string() + "/"),
                                  QStringLiteral("tiff"), QStringLiteral("3")}));
}

}  // namespace
}  // namespace zot::test
