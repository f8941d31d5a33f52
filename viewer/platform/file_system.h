// The file services the viewer needs from the system: full paths, existence, writability, the folder
// probe that a save makes before it asks the library to write.
#pragma once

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
// read-only attribute, which holds for root too) and be writable by this user; its folder must be
// one this user can look into, and take a new file (a temporary file "IVW..." is created there and
// removed again), for the save writes its file beside the old one.
CIVWritable CIVCheckWritable(const std::string& path);

void CIVRemoveFile(const std::string& path);

}  // namespace zot
