// POSIX file services of the viewer.
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zot {

ZOTIFResult CIVFullPath(const std::string& path, std::string* full_path, std::string* file_name)
{
    if (path.empty())
        return ZOTIF_BAD_PARAMETER;
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error)
        return ZOTIF_BAD_PARAMETER;
    const std::string text = full.lexically_normal().string();
    // A cut path would name another file, so a path that does not fit the record is refused.
    if (text.size() >= kCIVPathField)
        return ZOTIF_BAD_PARAMETER;
    *full_path = text;
    const std::size_t slash = text.find_last_of('/');
    *file_name = slash == std::string::npos ? text : text.substr(slash + 1);
    return ZOTIF_OK;
}

bool CIVFileExists(const std::string& path)
{
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

bool CIVIsRegularFile(const std::string& path)
{
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

// Whether the folder of `path` takes a new file: a temporary file "IVW..." is created there and
// removed again.
bool folder_takes_new_files(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string pattern = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "IVWXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    close(fd);
    unlink(name.data());
    return true;
}

}  // namespace

CIVWritable CIVCheckWritable(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        // A file without a write permission bit is read-only for everyone, root included (who may write
        // any file); one with a bit must be writable by this user.
        const bool writable =
            (info.st_mode & 0222) != 0 && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
        if (!writable)
            return CIVWritable::read_only_file;
    } else if (errno != ENOENT) {
        // A folder this user may not look into, or a part of the path that is no folder: nothing can
        // be written there.
        return CIVWritable::unwritable_folder;
    }
    // The save writes the new file beside the old one and renames it over it, so the folder must take
    // a new file whether or not the file exists.
    return folder_takes_new_files(path) ? CIVWritable::yes : CIVWritable::unwritable_folder;
}

void CIVRemoveFile(const std::string& path)
{
    unlink(path.c_str());
}

}  // namespace zot
