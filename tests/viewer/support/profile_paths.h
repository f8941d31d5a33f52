// The settings files of a viewer under test, kept in a folder of the test's own.
#pragma once

#include <QString>

#include <filesystem>

#include "platform/profile_paths.h"

namespace zot::test {

// User and system settings and the recent-file list as the files `user.conf`, `system.conf` and `recent`
// in `dir`.
inline CIVProfilePaths ProfilePathsIn(const std::filesystem::path& dir, const char* recent = "recent.conf")
{
    CIVProfilePaths paths;
    paths.user_settings = QString::fromStdString((dir / "user.conf").string());
    paths.system_settings = QString::fromStdString((dir / "system.conf").string());
    paths.recent_files = QString::fromStdString((dir / recent).string());
    return paths;
}

}  // namespace zot::test
