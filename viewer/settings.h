// The viewer's start-up settings: thumbnail pane, initial zoom and the unit of displayed sizes.
#pragma once

#include <QString>

#include <cstdint>

namespace zot {

class CIVSettings {
public:
    uint32_t Thumbnail = 1;      // 0: thumbnail pane shown at start; anything else: hidden
    uint32_t DisplayKind = 0;    // 0 percentage, 1 fit page, 2 fit width, 3 fit height, 4 actual size
    uint32_t Magnification = 100;
    uint32_t Unit = 2;           // 0 millimetres, 1 inches, 2 pixels

    // Reads the user's file when it exists, else the system file's "CurrentVersion" group, else keeps
    // the defaults. A value that is not a whole number from 0 to 2^32-1 is ignored. Always 0.
    int Load(const QString& user_file, const QString& system_file);
    // Writes the four values to the user's file; a file that cannot be written is left alone. Always 0.
    int Save(const QString& user_file) const;
};

}  // namespace zot
