// quillon /p over the real libzot.so on a three-page fax whose page 2 the library cannot read
// (tiffset gives it Compression 12345): the run prints pages 1 and 3, and page 2's message on its own
// sheet, says on standard error which page it could not print, ends within seconds with status 1, and
// shows no window and no message box.
#include <gtest/gtest.h>

#include <QProcess>

#include "image_viewer_app.h"
#include "platform/library_binding.h"
#include "support/end_to_end.h"
#include "support/pdf_tools.h"
#include "support/qt_helpers.h"
#include "support/standard_error.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

class CommandLinePrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string problem;
        ASSERT_TRUE(CIVBindLibrary(ZOT_LIBRARY_PATH, &exports_, &problem)) << problem;
        fax_ = QString::fromStdString((dir_.path() / "fax.tif").string());
        pdf_ = QString::fromStdString((dir_.path() / "printed.pdf").string());
        ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                    {QStringLiteral(A4_FAX_MAKER), fax_, QStringLiteral("3"), QStringLiteral("--fine")}),
                  0);
        ASSERT_EQ(QProcess::execute(QStringLiteral("tiffset"), {QStringLiteral("-d"), QStringLiteral("1"),
                                                               QStringLiteral("-s"), QStringLiteral("259"),
                                                               QStringLiteral("12345"), fax_}),
                  0);
    }

    // A sheet per page: pages 1 and 3 of the fax as one bilevel image each on sheets 1 and 3, and
    // sheet 2 without an image (it holds page 2's message).
    void ExpectASheetPerPage()
    {
        EXPECT_EQ(PdfPageCount(pdf_), 3);
        const std::vector<PdfImage> images = PdfImages(pdf_);
        ASSERT_EQ(images.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(images[i].page, 2 * i + 1);
            EXPECT_EQ(images[i].bits, 1);
        }
    }

    TempDir dir_;
    CIVExports exports_;
    QString fax_;
    QString pdf_;
};

TEST_F(CommandLinePrint, QuillonPrintsTheUnreadablePagesMessageAndEndsWithStatus1WithinSeconds)
{
    QProcess quillon;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLON_LIBRARY"), QStringLiteral(ZOT_LIBRARY_PATH));
    environment.insert(QStringLiteral("QUILLON_PRINT_TO_PDF"), pdf_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir_.path().string()));
    quillon.setProcessEnvironment(environment);
    quillon.start(QStringLiteral(QUILLON_PATH), {QStringLiteral("/p"), fax_});
    // A box waiting for a person would hold the run here until the timeout.
    ASSERT_TRUE(quillon.waitForFinished(20000)) << "still running after 20 s";
    quillon.kill();
    EXPECT_EQ(quillon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quillon.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(quillon.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("Printing fax.tif: Page 3 of 3\n"))) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral("Pages not printed: 2\n"))) << error.toStdString();
    ExpectASheetPerPage();
}

TEST_F(CommandLinePrint, NoWindowAndNoBoxAppear)
{
    ScriptedPrompter prompter;
    const ScopedEnvironment print_to_pdf("QUILLON_PRINT_TO_PDF", pdf_);
    CImageViewerApp app(&exports_, QString(), &prompter, ProfilePathsIn(dir_));
    int ended = 0;
    app.end_run = [&] { ++ended; };
    StandardErrorCapture error;
    WindowWatch windows;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("/p"), fax_}));
    ASSERT_TRUE(spin_until([&] { return ended > 0; }, 20000));
    EXPECT_TRUE(windows.seen.isEmpty()) << windows.seen.join(u' ').toStdString();
    EXPECT_TRUE(prompter.shown.isEmpty()) << prompter.shown.join(u'\n').toStdString();
    EXPECT_EQ(app.exit_code(), 1);
    EXPECT_TRUE(error.text().endsWith(QStringLiteral("Pages not printed: 2\n"))) << error.text().toStdString();
    ExpectASheetPerPage();
}

}  // namespace
}  // namespace zot::test
