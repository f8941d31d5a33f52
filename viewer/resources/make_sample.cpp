// Writes the sample document that `scripts/run` opens: a little-endian, uncompressed TIFF with a
// bilevel page, an 8-bit gray page and an 8-bit RGB page, each labelled in a small bitmap font.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 5 x 7 glyphs, one string of 7 rows per character, '#' set.
struct Glyph {
    char c;
    // Each string must hold at least five characters, because text() reads columns 0 to 4 without
    // checking the length.
    const char* rows[7];
};
// Holds just the characters the labels in main use; a new label with any other character needs its
// glyph added here, or text() leaves a gap for it.
constexpr Glyph kFont[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'G', {" ####", "#    ", "#    ", "#  ##", "#   #", "#   #", " ####"}},
    {'I', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#### ", "    #", "    #", " ### ", "    #", "    #", "#### "}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
};

// Whoever builds one must size `pixels` to width * height * samples before drawing, since set()
// checks coordinates against width and height and not against the vector.
struct Raster {
    uint32_t width, height, samples;
    std::vector<uint8_t> pixels;  // 8 bits per sample, interleaved

    void set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b)
    {
        // Drawing past the right or bottom edge is clipped here, so text() needs no bounds of its
        // own. Coordinates are unsigned: one that wrapped below zero is huge and is dropped too.
        if (x >= width || y >= height)
            return;
        uint8_t* p = &pixels[(size_t(y) * width + x) * samples];
        // With one sample the colour is reduced to its luma. The weights add up to 1000, so equal
        // r, g and b come through unchanged: 100, 100, 100 gives 100.
        p[0] = samples == 1 ? uint8_t((r * 299 + g * 587 + b * 114) / 1000) : r;
        if (samples == 3) {
            p[1] = g;
            p[2] = b;
        }
    }

    // `x`, `y` is the top left of the first character, and each font dot becomes a square of
    // `scale` pixels.
    void text(uint32_t x, uint32_t y, uint32_t scale, const std::string& s, uint8_t r, uint8_t g, uint8_t b)
    {
        for (char c : s) {
            for (const Glyph& glyph : kFont)
                if (glyph.c == c)
                    for (uint32_t row = 0; row < 7; ++row)
                        for (uint32_t col = 0; col < 5; ++col)
                            if (glyph.rows[row][col] == '#')
                                for (uint32_t dy = 0; dy < scale; ++dy)
                                    for (uint32_t dx = 0; dx < scale; ++dx)
                                        set(x + col * scale + dx, y + row * scale + dy, r, g, b);
            // Five columns and a blank one: at scale 12 a character advances 72 pixels, so the
            // seven of QUILLON starting at 80 end before 584.
            x += 6 * scale;
        }
    }
};

// Builds the file in memory, low byte first whatever the host's byte order. put_u32 overwrites
// four bytes already written, for offsets known only later.
struct Writer {
    std::vector<uint8_t> out;
    void u16(uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); }
    void u32(uint32_t v) { u16(uint16_t(v)); u16(uint16_t(v >> 16)); }
    void put_u32(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i)); }
};

// A bilevel page needs a raster of one sample: strip_of indexes its pixels without a sample
// factor.
struct Page {
    Raster raster;
    bool bilevel;
};

// Bilevel pages are packed most significant bit first with 1 = black (WhiteIsZero).
std::vector<uint8_t> strip_of(const Page& page)
{
    const Raster& r = page.raster;
    if (!page.bilevel)
        return r.pixels;
    // Rows start on whole bytes: 850 pixels take 107 bytes, whose last 6 bits stay 0, which is
    // white here.
    const uint32_t row_bytes = (r.width + 7) / 8;
    std::vector<uint8_t> bits(size_t(row_bytes) * r.height, 0);
    for (uint32_t y = 0; y < r.height; ++y)
        for (uint32_t x = 0; x < r.width; ++x)
            if (r.pixels[size_t(y) * r.width + x] < 128)
                bits[size_t(y) * row_bytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return bits;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.tif\n");
        return 2;
    }
    std::vector<Page> pages;
    for (int n = 1; n <= 3; ++n) {
        const bool bilevel = n == 1;
        // At the 100 pixels per inch written below, this is a page of 8.5 by 11 inches.
        Raster r{850, 1100, uint32_t(n == 3 ? 3 : 1), {}};
        r.pixels.assign(size_t(r.width) * r.height * r.samples, 255);
        for (uint32_t y = 0; y < r.height; ++y)
            for (uint32_t x = 0; x < r.width; ++x) {
                // The border is tested first, so the ramps below row 700 never overwrite it.
                if (x < 10 || y < 10 || x >= r.width - 10 || y >= r.height - 10)
                    r.set(x, y, 0, 0, 0);
                else if (n == 2 && y > 700)
                    r.set(x, y, uint8_t(x * 255 / r.width), uint8_t(x * 255 / r.width), uint8_t(x * 255 / r.width));
                else if (n == 3 && y > 700)
                    r.set(x, y, uint8_t(x * 255 / r.width), uint8_t(y * 255 / r.height), 160);
            }
        r.text(80, 120, 12, "QUILLON", 0, 0, 0);
        r.text(80, 300, 8, "PAGE " + std::to_string(n) + "/3", n == 3 ? 200 : 0, 0, 0);
        r.text(80, 450, 8, n == 1 ? "BILEVEL" : n == 2 ? "GRAY" : "RGB", 0, 0, n == 3 ? 200 : 0);
        pages.push_back({r, bilevel});
    }

    Writer w;
    w.out = {'I', 'I', 42, 0};
    w.u32(0);
    // Position of the offset to patch when the next directory's place is known; at first the
    // header's, at byte 4.
    size_t link = 4;
    const char software[] = "quillon sample maker";
    for (const Page& page : pages) {
        const Raster& r = page.raster;
        const std::vector<uint8_t> strip = strip_of(page);
        const uint32_t strip_at = uint32_t(w.out.size());
        w.out.insert(w.out.end(), strip.begin(), strip.end());
        // TIFF wants directories and out-of-line values at even offsets.
        if (w.out.size() % 2)
            w.out.push_back(0);
        // Values that do not fit the entry: bits per sample (RGB), two resolutions, software.
        const uint32_t bps_at = uint32_t(w.out.size());
        w.u16(8); w.u16(8); w.u16(8);
        const uint32_t res_at = uint32_t(w.out.size());
        w.u32(100); w.u32(1);
        const uint32_t sw_at = uint32_t(w.out.size());
        // sizeof counts the terminating NUL, which TIFF includes in the count of an ASCII value:
        // 21 bytes here, hence the padding after it.
        w.out.insert(w.out.end(), software, software + sizeof software);
        if (w.out.size() % 2)
            w.out.push_back(0);

        // Chains this directory to the header or to the previous page's. For page 1 the strip's
        // 117700 bytes follow the 8-byte header, the values and padding take 36 more, and 117744
        // goes to byte 4.
        w.put_u32(link, uint32_t(w.out.size()));
        struct Entry { uint16_t tag, type; uint32_t count, value; };
        const bool rgb = r.samples == 3;
        // TIFF requires ascending tags, so a new entry goes in at its sorted place. Rows per strip
        // equals the height, which makes the whole page one strip.
        const std::vector<Entry> entries = {
            {256, 4, 1, r.width},
            {257, 4, 1, r.height},
            {258, 3, r.samples, rgb ? bps_at : (page.bilevel ? 1u : 8u)},
            {259, 3, 1, 1},
            {262, 3, 1, page.bilevel ? 0u : rgb ? 2u : 1u},
            {273, 4, 1, strip_at},
            {274, 3, 1, 1},
            {277, 3, 1, r.samples},
            {278, 4, 1, r.height},
            {279, 4, 1, uint32_t(strip.size())},
            {282, 5, 1, res_at},
            {283, 5, 1, res_at},
            {296, 3, 1, 2},
            {305, 2, uint32_t(sizeof software), sw_at},
        };
        w.u16(uint16_t(entries.size()));
        for (const Entry& e : entries) {
            w.u16(e.tag);
            w.u16(e.type);
            w.u32(e.count);
            // A single SHORT sits in the first two bytes of the four-byte value field; RGB's three
            // bit depths need six bytes, so that entry carries an offset instead.
            if (e.type == 3 && e.count == 1) {
                w.u16(uint16_t(e.value));
                w.u16(0);
            } else {
                w.u32(e.value);
            }
        }
        link = w.out.size();
        // Zero ends the chain; it stays for the last page and is patched for the others.
        w.u32(0);
    }
    FILE* file = std::fopen(argv[1], "wb");
    // fclose is checked as well because buffered bytes may reach the disk, and fail to, only then.
    if (file == nullptr || std::fwrite(w.out.data(), 1, w.out.size(), file) != w.out.size() || std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
