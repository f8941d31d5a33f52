// xxHash64: four lanes of multiply-rotate rounds over 32-byte stripes, then the tail and a final mix.
#include "platform/content_digest.h"

#include <algorithm>
#include <cstring>

namespace zot {

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

uint64_t rotl(uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

// Little-endian words, whatever the host's byte order, so that a digest names the same bytes everywhere.
uint64_t read64(const unsigned char* p)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

uint64_t read32(const unsigned char* p)
{
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24;
}

uint64_t round(uint64_t lane, uint64_t input)
{
    return rotl(lane + input * kPrime2, 31) * kPrime1;
}

uint64_t merge(uint64_t hash, uint64_t lane)
{
    return (hash ^ round(0, lane)) * kPrime1 + kPrime4;
}

}  // namespace

// These are the xxHash64 starting lanes for seed 0; `0 - kPrime1` wraps modulo 2^64, as the
// algorithm expects.
CIVContentDigest::CIVContentDigest() : lanes_{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1}, pending_{} {}

// Completes a partly filled stripe first, then hashes whole stripes straight from `data` and keeps
// the rest. With 20 bytes pending, a piece of 50 gives 12 to the pending stripe, 32 to a direct
// one, and leaves 6 pending.
void CIVContentDigest::Add(const unsigned char* data, std::size_t size)
{
    total_ += size;
    const auto stripe = [this](const unsigned char* p) {
        for (int lane = 0; lane < 4; ++lane)
            lanes_[lane] = round(lanes_[lane], read64(p + 8 * lane));
    };
    if (pending_size_ != 0) {
        const std::size_t take = std::min(kStripe - pending_size_, size);
        std::memcpy(pending_ + pending_size_, data, take);
        pending_size_ += take;
        data += take;
        size -= take;
        // The piece ran out before the stripe was full; going on would reach the final copy, which
        // resets `pending_size_` and loses the bytes held.
        if (pending_size_ < kStripe)
            return;
        stripe(pending_);
        pending_size_ = 0;
    }
    for (; size >= kStripe; data += kStripe, size -= kStripe)
        stripe(data);
    // Fewer than 32 bytes remain here, so they fit, and `pending_size_` stays below a stripe
    // between calls.
    std::memcpy(pending_, data, size);
    pending_size_ = size;
}

// Works on copies and changes no member, so more bytes may be added afterwards and the digest
// taken again.
uint64_t CIVContentDigest::Value() const
{
    uint64_t hash;
    // The lanes hold input only once a full stripe has gone through them; a shorter stream starts
    // from a constant instead.
    if (total_ >= kStripe) {
        hash = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18);
        for (const uint64_t lane : lanes_)
            hash = merge(hash, lane);
    } else {
        hash = kPrime5;
    }
    hash += total_;
    const unsigned char* p = pending_;
    std::size_t left = pending_size_;
    // The tail is taken in 8-byte words, then at most one 4-byte word, then single bytes: 15
    // pending bytes go as 8 + 4 + 1 + 1 + 1.
    for (; left >= 8; p += 8, left -= 8)
        hash = rotl(hash ^ round(0, read64(p)), 27) * kPrime1 + kPrime4;
    if (left >= 4) {
        hash = rotl(hash ^ read32(p) * kPrime1, 23) * kPrime2 + kPrime3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left)
        hash = rotl(hash ^ *p * kPrime5, 11) * kPrime1;
    // The closing shifts and multiplications spread each input bit over the whole result.
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

}  // namespace zot
