// The file an engine has open, as it was when it was opened or saved, to tell later whether the file
// under its name is still that file with those bytes, and whether the file the library reads still
// holds the bytes that were opened.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zot {

// What tells a file from another one under the same name: the device and inode it lives on, and the
// size and times that a write changes. The status-change time cannot be set back, so a write whose
// modification time was put back still shows in it.
struct CIVFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    bool known = false;
};

// How the file under a name stands against the file that was opened: still that file with its bytes;
// gone; another file in its place (another inode); or that file with other bytes (written over).
enum class CIVFileChange { none, missing, replaced, rewritten };

// The taken file is held open, so that it is the very file the library reads (by its descriptor) that
// is looked at, whatever name it has now. A new time or size alone is no change: the file is then
// compared by its bytes, through a digest of the whole file, once for each new state it is found in.
// The digest of a large file is made on a thread of its own, so that opening it does not wait for it;
// only the first comparison that needs it does. Every operation may be called from any thread.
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
    // The same, with the bytes of a file still under that name compared whatever its state says: for a
    // refusal that a write too quick for the file's clock may explain.
    CIVFileChange CompareBytes(const std::string& path);
    // Whether the taken file still holds the bytes it held when taken (true when nothing was taken):
    // the cheap question asked around every read of the file.
    bool Intact();
    // Waits until the digest of the taken file is made. A write while it is made (a new time included)
    // leaves no digest, and every later change of time or size then counts as a change of the file.
    void WaitForDigest();
    // How often the bytes were read to compare them with the taken ones.
    int comparisons() const { return comparisons_.load(); }

private:
    void StopDigest();
    void WaitForDigestLocked();
    // The state of the taken file now (of the held file, or of the taken name when none is held);
    // false when it cannot be looked at.
    bool StateNow(CIVFileIdentity* now) const;
    // Whether the held file, in state `now`, holds the taken bytes: by its state, by what an earlier
    // comparison found for that state, or by its digest (`always_digest`: even when the state is the
    // taken one).
    bool HoldsTakenBytes(const CIVFileIdentity& now, bool always_digest);
    CIVFileChange CompareWith(const std::string& path, bool always_digest);

    std::mutex mutex_;
    std::string taken_path_;
    // The taken file, held open; -1 when it is not a regular file that could be opened.
    int fd_ = -1;
    CIVFileIdentity taken_;
    // The last state the file was found written over in, so that a burst of questions reads it once.
    CIVFileIdentity rewritten_;
    std::thread digester_;
    std::atomic<bool> stop_{false};
    // Set by the digester; read only once it has been joined. Empty when the bytes could not be read
    // whole, or changed while they were read.
    std::optional<uint64_t> taken_digest_;
    std::atomic<int> comparisons_{0};
};

}  // namespace zot
