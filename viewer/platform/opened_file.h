// The file a document has open, as it was when it was opened or saved, to tell later whether the file
// under its name is still that file with those bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace zot {

// What tells a file from another one under the same name: the device and inode it lives on, and the
// size and modification time that a write changes.
struct CIVFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified_ns = 0;
    bool known = false;
};

// How the file under a name stands against the file that was opened: still that file with its bytes;
// gone; another file in its place (another inode); or that file with other bytes (written over).
enum class CIVFileChange { none, missing, replaced, rewritten };

// A changed time alone is no change: a file whose time changed while its size stayed is compared by
// its bytes, through a digest of the whole file. The digest of a large opened file is made on a thread
// of its own, so that opening it does not wait for it; only the first comparison that needs it does.
class CIVOpenedFile {
public:
    CIVOpenedFile() = default;
    ~CIVOpenedFile();
    CIVOpenedFile(const CIVOpenedFile&) = delete;
    CIVOpenedFile& operator=(const CIVOpenedFile&) = delete;

    // Takes the file `path` names now as the opened file and starts the digest of its bytes.
    void Take(const std::string& path);
    void Forget();
    // How the file under `path` stands against the file taken: none when nothing was taken.
    CIVFileChange Compare(const std::string& path);
    // Waits until the digest of the taken file is made. A write while it is made (a new time included)
    // leaves no digest, and every later change of time or size then counts as a change of the file.
    void WaitForDigest();

private:
    void StopDigest();
    // Whether the file under `path`, whose identity is `now` (the taken file's device and inode),
    // holds the bytes the taken file held.
    bool HoldsTakenBytes(const std::string& path, const CIVFileIdentity& now);

    CIVFileIdentity taken_;
    // The last identity found written over, so that a burst of questions reads the file only once.
    CIVFileIdentity rewritten_;
    std::thread digester_;
    std::atomic<bool> stop_{false};
    // Set by the digester; read only once it has been joined. Empty when the bytes could not be read
    // whole, or changed while they were read.
    std::optional<uint64_t> taken_digest_;
};

}  // namespace zot
