// BMP bytes to QImage with the header checked against the buffer first.
#include "platform/bmp_image.h"

namespace zot {

namespace {

// The bytes are joined low byte first, so `p` needs no alignment and the host's byte order does
// not matter.
uint32_t read_u32(const ZOTBytes* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t read_u16(const ZOTBytes* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace

QImage CIVImageFromBmp(const ZOTBytes* bytes, uint32_t size)
{
    constexpr uint32_t kHeaders = 14 + 40;
    // The size test comes before any field is read, since the reads below go as far as offset 29.
    if (bytes == nullptr || size < kHeaders || bytes[0] != 'B' || bytes[1] != 'M')
        return {};
    const uint32_t file_size = read_u32(bytes + 2);
    const uint32_t bits_offset = read_u32(bytes + 10);
    const int32_t width = static_cast<int32_t>(read_u32(bytes + 18));
    const int32_t height = static_cast<int32_t>(read_u32(bytes + 22));
    const uint16_t bit_count = read_u16(bytes + 28);
    if (file_size > size || bits_offset < kHeaders || bits_offset > file_size || width <= 0 || height == 0 ||
        bit_count == 0 || bit_count > 32)
        return {};
    // Negative heights are accepted and count as that many rows; widening before the negation
    // keeps the lowest int32 value from overflowing.
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    // Rows are padded to whole 4-byte units: 33 pixels at 1 bit give (33 + 31) / 32 * 4 = 8 bytes.
    const uint64_t stride = (static_cast<uint64_t>(width) * bit_count + 31) / 32 * 4;
    if (bits_offset + stride * rows > file_size)
        return {};
    QImage image;
    image.loadFromData(bytes, static_cast<int>(file_size), "BMP");
    return image;
}

}  // namespace zot
