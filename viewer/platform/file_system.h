// The file services the viewer needs from the system: full paths, existence, writability, the folder
// probe that a save makes before it asks the library to write, and whether a file is still the one
// that was opened.
#pragma once

#include <cstdint>
#include <string>

#include "zot_interface.h"

namespace zot {

// Longest path a request record can carry, terminator included.
inline constexpr std::size_t kCIVPathField = sizeof(CIVRequest{}.source_path);

// Makes `path` absolute and normal (the file need not exist). 4 for an empty path or one whose full
// form does not fit a record's path field, 0 otherwise; `file_name` is the part after the last '/'.
ZOTIFResult CIVFullPath(const std::string& path, std::string* full_path, std::string* file_name);

bool CIVFileExists(const std::string& path);

// Whether `path` names a regular file (through symbolic links). Asked of the file's entry, never by
// opening it: a named pipe, socket, device or folder answers false at once.
bool CIVIsRegularFile(const std::string& path);

enum class CIVWritable { yes, read_only_file, unwritable_folder };
// Whether a save to `path` can write there: an existing file must have a write permission bit (the
// read-only attribute, which holds for root too) and be writable by this user; for a new file a
// temporary file "IVW..." is created in its folder and removed again.
CIVWritable CIVCheckWritable(const std::string& path);

void CIVRemoveFile(const std::string& path);

// What tells a file from another one under the same name: the device and inode it lives on, and the
// size and modification time that a rewrite in place changes.
struct CIVFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified_ns = 0;
    bool known = false;
};

// The identity of the file `path` names (through symbolic links); `known` false when there is none.
CIVFileIdentity CIVIdentifyFile(const std::string& path);

// How the file under `path` stands against `opened`, the identity it had when it was opened: still
// that file; gone; another file in its place (another inode); or that file written over in place.
enum class CIVFileChange { none, missing, replaced, rewritten };
CIVFileChange CIVCompareFile(const std::string& path, const CIVFileIdentity& opened);

}  // namespace zot
