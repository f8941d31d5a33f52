// Where the viewer keeps what Windows kept in the registry: INI files under the user's configuration
// folder (XDG_CONFIG_HOME) and the system's (XDG_CONFIG_DIRS).
#pragma once

#include <QString>

namespace zot {

struct CIVProfilePaths {
    // Start-up settings of this user; written by the Startup Settings dialog.
    QString user_settings;
    // Machine-wide start-up settings, read only while the user has none; group "CurrentVersion".
    QString system_settings;
    // The recent-file list (and later the bar state), kept apart as the class library did.
    QString recent_files;

    // The paths for the current environment: $XDG_CONFIG_HOME/NORVALIS/Quillon.conf, the first
    // NORVALIS/Quillon.conf found in $XDG_CONFIG_DIRS (default /etc/xdg), and
    // $XDG_CONFIG_HOME/Local AppWizard-Generated Applications/Quillon.conf.
    static CIVProfilePaths ForCurrentUser();
};

}  // namespace zot
