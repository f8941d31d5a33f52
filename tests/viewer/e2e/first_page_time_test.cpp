// Time from the open command to the first page drawn, in the whole application over the real
// libzot.so (or the library ZOT_TEST_LIBRARY names), for a 20-page A4 300 dpi G4 document.
#include <gtest/gtest.h>

#include <QProcess>

#include <cstdio>

#include "image_viewer_app.h"
#include "image_viewer_view.h"
#include "main_frame.h"
#include "platform/library_binding.h"
#include "platform/open_timer.h"
#include "support/end_to_end.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

// Binds the library, has a Python script write the fax into a temporary directory, then opens it
// in a sized main window and waits for the view's pageDrawn signal. The time itself comes from
// CIVOpenTimer, so it is read only after that wait succeeds.
TEST(FirstPageTime, TwentyPageA4FaxIsDrawnSoonAfterTheOpenCommand)
{
    CIVExports exports;
    std::string problem;
    ASSERT_TRUE(CIVBindLibrary(TestLibraryPath().constData(), &exports, &problem)) << problem;

    TempDir dir;
    const QString fax = QString::fromStdString((dir.path() / "fax.tif").string());
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral(A4_FAX_MAKER), fax}), 0);

    ScriptedPrompter prompter;
    CImageViewerApp app(&exports, QString(), &prompter, ProfilePathsIn(dir));
    ASSERT_TRUE(app.InitInstance({}));
    app.main_frame()->resize(1000, 800);
    spin(50);

    int drawn = 0;
    // Connected before the open, so a page drawn while OpenDocumentFile is still running counts
    // too.
    QObject::connect(app.main_frame()->image_view(), &CImageViewerView::pageDrawn, [&] { ++drawn; });
    ASSERT_TRUE(app.OpenDocumentFile(fax)) << prompter.shown.join(u'\n').toStdString();
    // The 60 seconds only stop a hang; the test sets no tighter limit on the time.
    ASSERT_TRUE(spin_until([&] { return drawn > 0; }, 60000)) << prompter.shown.join(u'\n').toStdString();
    EXPECT_EQ(app.document()->page_count(), 20u);
    const double milliseconds = CIVOpenTimer::last_milliseconds();
    ASSERT_GE(milliseconds, 0.0);
    std::printf("first page of a 20-page A4 300 dpi G4 document drawn %.1f ms after the open command\n", milliseconds);
    // The cast drops the fraction: 87.9 ms is printed as 87.9 but recorded as 87.
    RecordProperty("first_page_ms", static_cast<int>(milliseconds));
    app.main_frame()->close();
}

}  // namespace
}  // namespace zot::test
