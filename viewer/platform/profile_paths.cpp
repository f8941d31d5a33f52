// Profile file locations after the XDG base directory rules.
#include "platform/profile_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace zot {

// Builds the three settings paths from the environment as it is at the call, creating no file or
// folder. The user's paths are returned whether or not the files exist; only the system path
// depends on which files are there.
CIVProfilePaths CIVProfilePaths::ForCurrentUser()
{
    const QString relative = QStringLiteral("NORVALIS/Quillon.conf");
    CIVProfilePaths paths;
    const QString user_folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    paths.user_settings = QDir(user_folder).filePath(relative);
    paths.recent_files = QDir(user_folder).filePath(QStringLiteral("Local AppWizard-Generated Applications/Quillon.conf"));

    QStringList system_folders = qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts);
    if (system_folders.isEmpty())
        system_folders << QStringLiteral("/etc/xdg");
    // Stands when no folder holds the file: for "/a:/b" with neither present, the path lies under
    // /a.
    paths.system_settings = QDir(system_folders.first()).filePath(relative);
    for (const QString& folder : system_folders) {
        const QString candidate = QDir(folder).filePath(relative);
        if (QFileInfo::exists(candidate)) {
            paths.system_settings = candidate;
            break;
        }
    }
    return paths;
}

}  // namespace zot
