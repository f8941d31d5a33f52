// The whole window over the fake library: an application with its frame shown offscreen, profile
// files in a temporary folder, a prompter and dialogs that answer for the user, and helpers to open a
// file and wait for its page image.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QStringList>

#include <memory>

#include "dialogs.h"
#include "image_viewer_app.h"
#include "main_frame.h"
#include "support/fake_library.h"
#include "support/profile_paths.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "view_commands.h"

namespace zot::test {

// Dialogs that record what was opened and answer from fields.
class ScriptedDialogs : public CIVDialogs {
public:
    bool OpenFile(QWidget*, QString*) override
    {
        opened << QStringLiteral("OpenFile");
        return false;
    }
    bool SaveAs(QWidget*, QString* name) override
    {
        opened << QStringLiteral("SaveAs");
        if (save_as_name.isEmpty())
            return false;
        *name = save_as_name;
        return true;
    }
    bool ZoomTo(QWidget*, CIVZoomChoice* choice) override
    {
        opened << QStringLiteral("ZoomTo");
        shown_zoom = *choice;
        if (zoom_percent < 0)
            return false;
        choice->mode = IVZOOM_PERCENT;
        choice->percent = zoom_percent;
        return true;
    }
    bool GoTo(QWidget*, uint32_t, uint32_t* page) override
    {
        opened << QStringLiteral("GoTo");
        if (go_to_page == 0)
            return false;
        *page = go_to_page;
        return true;
    }
    bool StartupSettings(QWidget*, CIVSettings* settings) override
    {
        opened << QStringLiteral("StartupSettings");
        settings->Unit = 1;
        return true;
    }
    bool Print(QWidget*, CImageViewerDoc&) override
    {
        opened << QStringLiteral("Print");
        return true;
    }
    void PrintPreview(QWidget* parent, CImageViewerDoc&) override
    {
        opened << QStringLiteral("PrintPreview");
        accepted_drops_in_preview = parent->acceptDrops();
    }
    void FileProperties(QWidget*, CImageViewerDoc&) override { opened << QStringLiteral("FileProperties"); }
    void ImageAttributes(QWidget*, CImageViewerDoc&, uint32_t) override { opened << QStringLiteral("ImageAttributes"); }
    void PrintSetup(QWidget*) override { opened << QStringLiteral("PrintSetup"); }
    void About(QWidget*) override { opened << QStringLiteral("About"); }
    void Help(QWidget*) override { opened << QStringLiteral("Help"); }

    QStringList opened;
    QString save_as_name;
    int32_t zoom_percent = -1;
    uint32_t go_to_page = 0;
    CIVZoomChoice shown_zoom;
    bool accepted_drops_in_preview = true;
};

class FrameTest : public ::testing::Test {
protected:
    ~FrameTest() override
    {
        library.ReleaseAll();
        if (app && app->main_frame())
            app->main_frame()->close();
    }

    CIVProfilePaths Paths() const { return ProfilePathsIn(dir.path(), "profile.conf"); }

    // Start-up settings for the next Start, as the user's file holds them.
    void WriteSettings(const char* text) const
    {
        QFile file(Paths().user_settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    void Start(QSize size = QSize(1000, 800))
    {
        app = std::make_unique<CImageViewerApp>(library.exports(), QString(), &prompter, Paths());
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        app->set_dialogs(std::move(scripted));
        ASSERT_TRUE(app->InitInstance({}));
        frame()->resize(size);
        spin(20);
    }

    // Opens a file of the fake library and waits for the first page image.
    void OpenAndShow(const char* name = "a.tif")
    {
        QSignalSpy installed(document(), &CImageViewerDoc::pageImageInstalled);
        ASSERT_TRUE(app->OpenDocumentFile(QString::fromStdString(dir.file(name))));
        ASSERT_TRUE(spin_until([&] { return installed.count() > 0; }));
        spin(20);
    }

    // Waits until the page image of the latest request is installed.
    void WaitForPage()
    {
        ASSERT_TRUE(spin_until([&] {
            return document()->image_file().page_request_id() != 0 && document()->page_bytes() != nullptr &&
                   !document()->image_file().queue().contains(document()->image_file().page_request_id());
        }));
        spin(20);
    }

    int CallsOfKind(uint32_t kind)
    {
        int count = 0;
        for (const FakeCall& call : library.calls())
            count += call.kind == kind ? 1 : 0;
        return count;
    }

    CMainFrame* frame() { return app->main_frame(); }
    CImageViewerDoc* document() { return app->document(); }

    TempDir dir;
    FakeLibrary library;
    ScriptedPrompter prompter;
    std::unique_ptr<CImageViewerApp> app;
    ScriptedDialogs* dialogs = nullptr;
};

}  // namespace zot::test
