// What the end-to-end tests share: the library they run over and the application's profile files in
// the test's own folder.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/profile_paths.h"
#include "support/temp_dir.h"

namespace zot::test {

// The library that ZOT_TEST_LIBRARY names, else the tree's own libzot.so.
inline QByteArray TestLibraryPath()
{
    return qEnvironmentVariableIsSet("ZOT_TEST_LIBRARY") ? qgetenv("ZOT_TEST_LIBRARY") : QByteArray(ZOT_LIBRARY_PATH);
}

// Start-up settings, system settings and the recent-file list as files in `dir`.
inline CIVProfilePaths ProfilePathsIn(const TempDir& dir)
{
    CIVProfilePaths paths;
    paths.user_settings = QString::fromStdString((dir.path() / "user.conf").string());
    paths.system_settings = QString::fromStdString((dir.path() / "system.conf").string());
    paths.recent_files = QString::fromStdString((dir.path() / "profile.conf").string());
    return paths;
}

}  // namespace zot::test
