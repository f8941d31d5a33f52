// quillon's entry point: language, library binding, and the application's start and end.
#include <QApplication>

#include <string>

#include "image_viewer_app.h"
#include "platform/library_binding.h"
#include "platform/string_table.h"

// Builds the Qt application, settles the language, binds the library and passes the remaining
// arguments to the application object, whose InitInstance decides whether the event loop runs at
// all or the process ends with 1.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    zot::CIVStringTable::SetLanguage(zot::CIVStringTable::Choose(arguments));
    // The switch has served its purpose by now; left in, it would reach InitInstance among the
    // other arguments.
    arguments.removeIf([](const QString& argument) { return argument.startsWith(u"--lang="); });
    zot::CIVStringTable::InstallFrameworkTexts();

    std::string problem;
    const zot::CIVExports* exports = zot::CIVLibraryExports(&problem);
    zot::CIVMessageBoxPrompter prompter;
    zot::CImageViewerApp app(exports, QString::fromStdString(problem), &prompter,
                             zot::CIVProfilePaths::ForCurrentUser());
    if (!app.InitInstance(arguments))
        return 1;
    const int code = QApplication::exec();
    app.ExitInstance();
    return code;
}
