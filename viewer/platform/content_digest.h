// A 64-bit digest of a byte stream fed in pieces of any size: xxHash64 with seed 0, a fast
// non-cryptographic hash whose value does not depend on how the stream is cut.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zot {

class CIVContentDigest {
public:
    CIVContentDigest();
    void Add(const unsigned char* data, std::size_t size);
    uint64_t Value() const;

private:
    static constexpr std::size_t kStripe = 32;
    uint64_t lanes_[4];
    unsigned char pending_[kStripe];
    std::size_t pending_size_ = 0;
    uint64_t total_ = 0;
};

}  // namespace zot
