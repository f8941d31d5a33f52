// POSIX side of the opened-file comparison: identities from stat, digests from reads of the whole file.
#include "platform/opened_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/content_digest.h"

namespace zot {

namespace {

constexpr std::size_t kReadSize = std::size_t(1) << 20;
// Files up to this size are digested at once, in a few milliseconds; larger ones on a thread.
constexpr int64_t kDigestAtOnceSize = int64_t(4) << 20;

int64_t nanoseconds(const struct timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

CIVFileIdentity identity_of(const struct stat& info)
{
    CIVFileIdentity identity;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.inode = static_cast<uint64_t>(info.st_ino);
    identity.size = static_cast<int64_t>(info.st_size);
    identity.modified_ns = nanoseconds(info.st_mtim);
    identity.changed_ns = nanoseconds(info.st_ctim);
    identity.known = true;
    return identity;
}

bool same_file(const CIVFileIdentity& a, const CIVFileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode;
}

bool same_state(const CIVFileIdentity& a, const CIVFileIdentity& b)
{
    return same_file(a, b) && a.size == b.size && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

// Opens `path` for the digest without waiting, as the open of a named pipe would; only a regular file's
// bytes are digested.
int open_for_digest(const std::string& path)
{
    return path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// The digest of every byte of the open file `fd`, whose identity was `expected` before the read; empty
// when a read fails, `stop` is raised, or the file is not as `expected` after the read (a writer was at
// work meanwhile, so the bytes read may be of no one moment).
std::optional<uint64_t> digest_of(int fd, const CIVFileIdentity& expected, const std::atomic<bool>* stop)
{
    std::vector<unsigned char> buffer(kReadSize);
    CIVContentDigest digest;
    int64_t offset = 0;
    for (;;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return std::nullopt;
        const ssize_t got = pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        digest.Add(buffer.data(), static_cast<std::size_t>(got));
        offset += got;
    }
    struct stat after {};
    if (fstat(fd, &after) != 0 || !same_state(identity_of(after), expected) || offset != expected.size)
        return std::nullopt;
    return digest.Value();
}

}  // namespace

CIVOpenedFile::~CIVOpenedFile()
{
    Forget();
}

void CIVOpenedFile::StopDigest()
{
    if (!digester_.joinable())
        return;
    stop_ = true;
    digester_.join();
    stop_ = false;
}

void CIVOpenedFile::Forget()
{
    std::lock_guard lock(mutex_);
    StopDigest();
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    taken_path_.clear();
    taken_ = CIVFileIdentity{};
    rewritten_ = CIVFileIdentity{};
    taken_digest_.reset();
}

void CIVOpenedFile::Take(const std::string& path)
{
    Forget();
    std::lock_guard lock(mutex_);
    taken_path_ = path;
    // The identity and the digest are of one file: the one this descriptor holds.
    const int fd = open_for_digest(path);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Without the bytes, any change of time or size counts as a change of the file.
        if (fd >= 0)
            close(fd);
        if (!path.empty() && stat(path.c_str(), &info) == 0)
            taken_ = identity_of(info);
        return;
    }
    fd_ = fd;
    taken_ = identity_of(info);
    if (taken_.size <= kDigestAtOnceSize) {
        taken_digest_ = digest_of(fd_, taken_, nullptr);
        return;
    }
    digester_ = std::thread([this, fd, expected = taken_] { taken_digest_ = digest_of(fd, expected, &stop_); });
}

void CIVOpenedFile::WaitForDigestLocked()
{
    if (digester_.joinable())
        digester_.join();
}

void CIVOpenedFile::WaitForDigest()
{
    std::lock_guard lock(mutex_);
    WaitForDigestLocked();
}

bool CIVOpenedFile::StateNow(CIVFileIdentity* now) const
{
    struct stat info {};
    if (fd_ >= 0 ? fstat(fd_, &info) != 0 : stat(taken_path_.c_str(), &info) != 0)
        return false;
    *now = identity_of(info);
    return true;
}

bool CIVOpenedFile::HoldsTakenBytes(const CIVFileIdentity& now, bool always_digest)
{
    // Found written over in this state before: a digest that matched the taken state too.
    if (rewritten_.known && same_state(now, rewritten_))
        return false;
    if (!always_digest && same_state(now, taken_))
        return true;
    if (now.size == taken_.size && fd_ >= 0) {
        WaitForDigestLocked();
        if (taken_digest_) {
            ++comparisons_;
            if (digest_of(fd_, now, nullptr) == taken_digest_) {
                // Only touched: the bytes are the ones taken, and the new state stands for them from now on.
                taken_ = now;
                return true;
            }
        }
    }
    rewritten_ = now;
    return false;
}

bool CIVOpenedFile::Intact()
{
    std::lock_guard lock(mutex_);
    CIVFileIdentity now;
    // A file that cannot be looked at any more has nothing known against it.
    if (!taken_.known || !StateNow(&now))
        return true;
    return HoldsTakenBytes(now, false);
}

CIVFileChange CIVOpenedFile::CompareWith(const std::string& path, bool always_digest)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        // A file that cannot be looked at for another reason (a folder closed to this user) may well
        // be there; only its absence is known.
        return errno == ENOENT || errno == ENOTDIR ? CIVFileChange::missing : CIVFileChange::none;
    std::lock_guard lock(mutex_);
    if (!taken_.known)
        return CIVFileChange::none;
    if (!same_file(identity_of(info), taken_))
        return CIVFileChange::replaced;
    CIVFileIdentity now;
    if (!StateNow(&now))
        return CIVFileChange::none;
    return HoldsTakenBytes(now, always_digest) ? CIVFileChange::none : CIVFileChange::rewritten;
}

CIVFileChange CIVOpenedFile::Compare(const std::string& path)
{
    return CompareWith(path, false);
}

CIVFileChange CIVOpenedFile::CompareBytes(const std::string& path)
{
    return CompareWith(path, true);
}

}  // namespace zot
