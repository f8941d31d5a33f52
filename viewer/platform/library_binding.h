// Loads libzot at run time by its file name and binds the six exports the viewer calls. The table is
// what every engine calls through, so tests can hand an engine a table of their own.
#pragma once

#include <string>

#include "zot_interface.h"

namespace zot {

struct CIVExports {
    ZOTIFResult (*file_open)(ZOTIFThreadContext*) = nullptr;
    ZOTIFResult (*file_save)(ZOTIFThreadContext*) = nullptr;
    ZOTIFResult (*file_close)(ZOTIFThreadContext*) = nullptr;
    ZOTIFResult (*get_att)(ZOTIFThreadContext*) = nullptr;
    ZOTIFResult (*create_image)(ZOTIFThreadContext*) = nullptr;
    ZOTIFResult (*delete_bytes)(ZOTBytes**) = nullptr;

    bool complete() const;
};

// The library's file name as the loader searches for it (RUNPATH of the executable first).
inline constexpr const char* kCIVLibraryName = "libzot.so";

// Loads `file` and binds the six names. On failure `exports` stays empty and `problem` says what is
// missing: the loader's message, or the first export that the library does not have.
bool CIVBindLibrary(const char* file, CIVExports* exports, std::string* problem);

// The process-wide binding of the library, made once on first use and never unloaded. The file is
// kCIVLibraryName unless QUILLON_LIBRARY names another. Null when it could not be bound.
const CIVExports* CIVLibraryExports(std::string* problem = nullptr);

}  // namespace zot
