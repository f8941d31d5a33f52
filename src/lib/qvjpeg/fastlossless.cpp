// The fast lossless row decoder: table builders, the bit reader over stuffed entropy-coded data, and the
// row decoders as one template over table kind, output form and component count.
#include "lib/qvjpeg/fastlossless.h"

#include <cstddef>
#include <cstring>

namespace zot {

namespace {

constexpr int kTwoLevelArrays = 5 * 256 * 2;  // five 256-entry int16 arrays
constexpr int kDirectEntries = 65535;
constexpr int kDirectArrays = 2 * kDirectEntries * 2;
constexpr int16_t kNone = 255;

// The canonical code of every symbol of one table (T.81 Annex C), checked before anything is written.
struct table_codes {
  int count = 0;  // codes the counts define
  int32_t length[lossless_max_symbols];
  int32_t code[lossless_max_symbols];
};

int make_codes(int nsym, const uint8_t* bits, table_codes* out) {
  if (nsym > lossless_max_symbols) return -2;
  int code = 0;
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < bits[l - 1]; ++i) {
      if (k >= nsym) return -2;
      out->length[k] = l;
      out->code[k] = code;
      ++k;
      ++code;
    }
    // Counts that overflow a length would give codes of more than l bits.
    if (code > (1 << l)) return -2;
    code <<= 1;
  }
  // No code at all, or the 16-bit all-ones code, which no window of the direct kind can hold.
  if (k == 0 || (out->length[k - 1] == 16 && out->code[k - 1] == 0xFFFF)) return -2;
  out->count = k;
  return 0;
}

// Checks every table and makes its codes; nothing is written to the block.
int check_tables(int count, const int* nsym, const uint8_t* const* huffval, const uint8_t* const* bits,
                 table_codes* codes, bool two_level) {
  if (count > lossless_max_tables) return -2;
  for (int t = 0; t < count; ++t) {
    for (int s = 0; s < nsym[t]; ++s) {
      if (huffval[t][s] > 16) return -3;
    }
  }
  for (int t = 0; t < count; ++t) {
    if (nsym[t] <= 0) continue;
    const int r = make_codes(nsym[t], bits[t], &codes[t]);
    if (r != 0) return r;
    if (!two_level) continue;
    // The second level is indexed by the bits after the first 8: every long code needs the same first 8.
    int prefix = -1;
    for (int s = 0; s < codes[t].count; ++s) {
      const int l = codes[t].length[s];
      if (l <= 8) continue;
      const int p = codes[t].code[s] >> (l - 8);
      if (prefix >= 0 && p != prefix) return -3;
      prefix = p;
    }
  }
  return 0;
}

int sum_of_sizes(int count, const int* nsym, int per_table) {
  int size = static_cast<int>(sizeof(lossless_table_block));
  for (int t = 0; t < count && t < lossless_max_tables; ++t) {
    if (nsym[t] > 0) size += 8 * nsym[t] + per_table;
  }
  return size;
}

// T.81 F.2.2.1: a category-c magnitude v as a signed difference.
inline int extend(int v, int c) {
  return c == 0 ? 0 : (v < (1 << (c - 1)) ? v - (1 << c) + 1 : v);
}

void start_block(lossless_table_block* block, int count) {
  block->input = nullptr;
  block->bits_left = 8;
  block->first_sample = 0;
  for (int k = 0; k < 4; ++k) {
    block->component_record[k] = k < count && block->records[k].total != nullptr ? k : 0;
  }
}

// Lays out one table's code arrays at `area`; the lookup arrays follow them.
uint8_t* place_codes(lossless_table& record, const table_codes& codes, int nsym, uint8_t* area) {
  record.code_length = reinterpret_cast<int32_t*>(area);
  record.code = record.code_length + nsym;
  std::memcpy(record.code_length, codes.length, sizeof(int32_t) * static_cast<size_t>(codes.count));
  std::memcpy(record.code, codes.code, sizeof(int32_t) * static_cast<size_t>(codes.count));
  return area + 8 * nsym;
}

void fill_two_level(lossless_table& t, const table_codes& codes, const uint8_t* huffval) {
  int last = -1;
  int last_key = -1;
  for (int s = 0; s < codes.count; ++s) {
    const int l = codes.length[s];
    const int c = huffval[s];
    if (l <= 8) {
      const int h = codes.code[s] << (8 - l);
      t.total[h] = static_cast<int16_t>(l + c);
      t.category[h] = static_cast<int16_t>(c);
      last = h + (1 << (8 - l)) - 1;
    } else {
      const int key = (codes.code[s] & ((1 << (l - 8)) - 1)) << (16 - l);
      t.remaining[key] = static_cast<int16_t>(l - 8 + c);
      t.second_category[key] = static_cast<int16_t>(c);
      last_key = key + (1 << (16 - l)) - 1;
    }
  }
  // Entries inside a code's range take its values; short codes whose extra bits fit the 8 bits also get
  // their difference from the entry's own bits.
  for (int i = 0; i < 256; ++i) {
    if (i > last) {
      t.total[i] = t.category[i] = kNone;
      continue;
    }
    if (t.total[i] == 0) {
      t.total[i] = t.total[i - 1];
      t.category[i] = t.category[i - 1];
    }
    const int total = t.total[i];
    if (total <= 8) {
      const int c = t.category[i];
      t.difference[i] = static_cast<int16_t>(extend((i >> (8 - total)) & ((1 << c) - 1), c));
    }
  }
  for (int i = 0; i < 256; ++i) {
    if (i > last_key) {
      t.remaining[i] = t.second_category[i] = kNone;
    } else if (t.remaining[i] == 0) {
      t.remaining[i] = t.remaining[i - 1];
      t.second_category[i] = t.second_category[i - 1];
    }
  }
}

void fill_direct(lossless_table& t, const table_codes& codes, const uint8_t* huffval) {
  for (int s = 0; s < codes.count; ++s) {
    const int l = codes.length[s];
    const int i = codes.code[s] << (16 - l);
    t.total[i] = static_cast<int16_t>(l + huffval[s]);
    t.category[i] = static_cast<int16_t>(huffval[s]);
  }
  // Windows past the last code decode as the last code.
  for (int i = 1; i < kDirectEntries; ++i) {
    if (t.total[i] == 0) {
      t.total[i] = t.total[i - 1];
      t.category[i] = t.category[i - 1];
    }
  }
}

int build(int count, const int* nsym, const uint8_t* const* huffval, const uint8_t* const* bits,
          lossless_table_block* block, bool two_level) {
  if (block == nullptr) return -1;
  table_codes codes[lossless_max_tables];
  const int r = check_tables(count, nsym, huffval, bits, codes, two_level);
  if (r != 0) return r;
  uint8_t* area = reinterpret_cast<uint8_t*>(block + 1);
  for (int t = 0; t < count; ++t) {
    if (nsym[t] <= 0) continue;
    lossless_table& record = block->records[t];
    area = place_codes(record, codes[t], nsym[t], area);
    auto* arrays = reinterpret_cast<int16_t*>(area);
    if (two_level) {
      record.total = arrays;
      record.remaining = arrays + 256;
      record.category = arrays + 512;
      record.second_category = arrays + 768;
      record.difference = arrays + 1024;
      fill_two_level(record, codes[t], huffval[t]);
      area += kTwoLevelArrays;
    } else {
      record.total = arrays;
      record.category = arrays + kDirectEntries;
      fill_direct(record, codes[t], huffval[t]);
      area += kDirectArrays;
    }
  }
  start_block(block, count);
  return 0;
}

// ---- the bit reader

// Bits are read most significant first; moving past a 0xFF byte also passes the byte after it, whatever
// it holds. Bytes enter a 64-bit accumulator whole, eight at a time where none of them is 0xFF; at the end
// of a row the byte holding the next unread bit is found again by counting data bytes from the start.
class row_reader {
 public:
  row_reader(const uint8_t* input, int bits_left) : start_(input), next_(input) {
    load();
    available_ = bits_left;
  }

  // At least 32 unread bits, enough for one code and its extra bits.
  void need() {
    if (available_ >= 32) return;
    uint64_t word;
    std::memcpy(&word, next_, 8);
    const uint64_t inverted = ~word;
    if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
      // No 0xFF among the next eight bytes: as many whole bytes as the accumulator holds (one bit is
      // always unread here, so at most seven).
      const int take = (64 - available_) >> 3;
      bits_ = bits_ << (8 * take) | __builtin_bswap64(word) >> (64 - 8 * take);
      next_ += take;
      loaded_ += static_cast<uint64_t>(take);
      available_ += 8 * take;
      return;
    }
    do load();
    while (available_ <= 56);
  }

  uint32_t peek16() const { return static_cast<uint32_t>(bits_ >> (available_ - 16)) & 0xFFFF; }
  void skip(int n) { available_ -= n; }
  uint32_t take(int n) {
    available_ -= n;
    return static_cast<uint32_t>(bits_ >> available_) & ((1u << n) - 1);
  }

  // The category-c difference whose extra bits come next (c = 16: 32768 without extra bits).
  int difference(int c) {
    if (c == 16) return 32768;
    if (c == 0) return 0;
    // EXTEND without a branch on the sign, which is as good as random in coded data.
    const int v = static_cast<int>(take(c));
    return v + (((v >> (c - 1)) - 1) & (1 - (1 << c)));
  }

  void write_back(lossless_table_block* block) const {
    const uint64_t unread = 8 * loaded_ - static_cast<uint64_t>(available_);
    const uint8_t* p = start_;
    for (uint64_t i = unread >> 3; i > 0; --i) p += *p == 0xFF ? 2 : 1;
    block->input = p;
    block->bits_left = 8 - static_cast<int32_t>(unread & 7);
  }

 private:
  void load() {
    const uint8_t b = *next_;
    ++loaded_;
    next_ += b == 0xFF ? 2 : 1;
    bits_ = bits_ << 8 | b;
    available_ += 8;
  }

  const uint8_t* start_;
  const uint8_t* next_;
  uint64_t bits_ = 0;
  int available_ = 0;
  uint64_t loaded_ = 0;
};

// One difference through a two-level table; false for a code with no entry.
inline bool decode_two_level(row_reader& r, const lossless_table& t, int* d) {
  const uint32_t window = r.peek16();
  const uint32_t first = window >> 8;
  const int total = t.total[first];
  if (total <= 8) {
    r.skip(total);
    *d = t.difference[first];
    return true;
  }
  int c;
  if (total == kNone) {
    const uint32_t second = window & 0xFF;
    c = t.second_category[second];
    if (c == kNone) return false;
    r.skip(8 + t.remaining[second] - c);
  } else {
    c = t.category[first];
    r.skip(total - c);
  }
  *d = r.difference(c);
  return true;
}

inline bool decode_direct(row_reader& r, const lossless_table& t, int* d) {
  const uint32_t window = r.peek16();
  if (window == 0xFFFF) return false;
  const int c = t.category[window];
  r.skip(t.total[window] - c);
  *d = r.difference(c);
  return true;
}

enum class row_form { differences, fused8, fused16 };

template <bool Direct>
inline bool decode_one(row_reader& r, const lossless_table& t, int* d) {
  r.need();
  return Direct ? decode_direct(r, t, d) : decode_two_level(r, t, d);
}

// One row of N interleaved components: differences into rows[k], or samples reconstructed with
// predictor 1 into `out`. The block changes only when the whole row decoded.
template <bool Direct, row_form Form, int N>
int decode_row(int width, const int* records, lossless_table_block* block, void* out, int* first_row) {
  const lossless_table* tables[N];
  for (int k = 0; k < N; ++k) {
    if (records[k] < 0 || records[k] >= lossless_max_tables || block->records[records[k]].total == nullptr) {
      return -2;
    }
    tables[k] = &block->records[records[k]];
  }
  if (width <= 0) return 0;
  row_reader r(block->input, block->bits_left);
  if constexpr (Form == row_form::differences) {
    int16_t* const* rows = static_cast<int16_t* const*>(out);
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < N; ++k) {
        int d;
        if (!decode_one<Direct>(r, *tables[k], &d)) return -2;
        rows[k][x] = static_cast<int16_t>(d);
      }
    }
  } else {
    constexpr bool wide = Form == row_form::fused16;
    constexpr uint32_t mask = wide ? 0xFFFF : 0xFF;
    auto* bytes = static_cast<uint8_t*>(out);
    const auto put = [bytes](size_t i, uint32_t s) {
      if constexpr (wide) {
        const auto v = static_cast<uint16_t>(s);
        std::memcpy(bytes + 2 * i, &v, 2);
      } else {
        bytes[i] = static_cast<uint8_t>(s);
      }
    };
    uint32_t left[N];
    uint32_t first[N];
    for (int k = 0; k < N; ++k) {
      int d;
      if (!decode_one<Direct>(r, *tables[k], &d)) return -2;
      const uint32_t above =
          *first_row != 0 ? (wide ? 32768u : 128u)
                          : static_cast<uint32_t>(N == 1 ? block->first_sample : block->first_samples[k]);
      first[k] = left[k] = (above + static_cast<uint32_t>(d)) & mask;
      put(static_cast<size_t>(k), left[k]);
    }
    for (int x = 1; x < width; ++x) {
      for (int k = 0; k < N; ++k) {
        int d;
        if (!decode_one<Direct>(r, *tables[k], &d)) return -2;
        left[k] = (left[k] + static_cast<uint32_t>(d)) & mask;
        put(static_cast<size_t>(x) * N + k, left[k]);
      }
    }
    // The first samples of this row predict the next row's.
    if constexpr (N == 1) {
      block->first_sample = static_cast<int32_t>(first[0]);
    } else {
      for (int k = 0; k < N; ++k) block->first_samples[k] = static_cast<int32_t>(first[k]);
    }
    *first_row = 0;
  }
  r.write_back(block);
  return 0;
}

}  // namespace

int lossless_table_size(int count, const int* nsym) {
  return sum_of_sizes(count, nsym, kTwoLevelArrays);
}

int lossless_table_size_direct(int count, const int* nsym) {
  return sum_of_sizes(count, nsym, kDirectArrays);
}

int lossless_table_build(int count, const int* nsym, const uint8_t* const* huffval,
                         const uint8_t* const* bits, lossless_table_block* block) {
  return build(count, nsym, huffval, bits, block, true);
}

int lossless_table_build_direct(int count, const int* nsym, const uint8_t* const* huffval,
                                const uint8_t* const* bits, lossless_table_block* block) {
  return build(count, nsym, huffval, bits, block, false);
}

int lossless_select_tables(lossless_table_block* block, const int* records, int n) {
  for (int k = 0; k < n && k < 4; ++k) {
    if (records[k] < 0 || records[k] >= lossless_max_tables) return -2;
  }
  for (int k = 0; k < n && k < 4; ++k) block->component_record[k] = records[k];
  return 0;
}

const uint8_t** lossless_input_slot(lossless_table_block* block) {
  return &block->input;
}

int lossless_reset_bits(lossless_table_block* block) {
  block->bits_left = 8;
  block->first_sample = 0;
  return 0;
}

int lossless_decode_row_1(int width, int record, lossless_table_block* block, int16_t* row) {
  int16_t* rows[1] = {row};
  return decode_row<false, row_form::differences, 1>(width, &record, block, rows, nullptr);
}

int lossless_decode_row_3(int width, lossless_table_block* block, int16_t* const* rows) {
  return decode_row<false, row_form::differences, 3>(width, block->component_record, block,
                                                     const_cast<int16_t**>(rows), nullptr);
}

int lossless_decode_row_4(int width, lossless_table_block* block, int16_t* const* rows) {
  return decode_row<false, row_form::differences, 4>(width, block->component_record, block,
                                                     const_cast<int16_t**>(rows), nullptr);
}

int lossless_decode_row_fused8_1(int width, int record, lossless_table_block* block, uint8_t* out,
                                 int* first_row) {
  return decode_row<false, row_form::fused8, 1>(width, &record, block, out, first_row);
}

int lossless_decode_row_fused8_3(int width, lossless_table_block* block, uint8_t* out, int* first_row) {
  return decode_row<false, row_form::fused8, 3>(width, block->component_record, block, out, first_row);
}

int lossless_decode_row_fused8_4(int width, lossless_table_block* block, uint8_t* out, int* first_row) {
  return decode_row<false, row_form::fused8, 4>(width, block->component_record, block, out, first_row);
}

int lossless_decode_row_fused16_1(int width, int record, lossless_table_block* block, uint8_t* out,
                                  int* first_row) {
  return decode_row<false, row_form::fused16, 1>(width, &record, block, out, first_row);
}

int lossless_decode_row_fused16_3(int width, lossless_table_block* block, uint8_t* out, int* first_row) {
  return decode_row<false, row_form::fused16, 3>(width, block->component_record, block, out, first_row);
}

int lossless_decode_row_fused16_4(int width, lossless_table_block* block, uint8_t* out, int* first_row) {
  return decode_row<false, row_form::fused16, 4>(width, block->component_record, block, out, first_row);
}

int lossless_decode_row_direct_1(int width, int record, lossless_table_block* block, int16_t* row) {
  int16_t* rows[1] = {row};
  return decode_row<true, row_form::differences, 1>(width, &record, block, rows, nullptr);
}

int lossless_decode_row_direct_3(int width, lossless_table_block* block, int16_t* const* rows) {
  return decode_row<true, row_form::differences, 3>(width, block->component_record, block,
                                                    const_cast<int16_t**>(rows), nullptr);
}

int lossless_decode_row_direct_4(int width, lossless_table_block* block, int16_t* const* rows) {
  return decode_row<true, row_form::differences, 4>(width, block->component_record, block,
                                                    const_cast<int16_t**>(rows), nullptr);
}

int lossless_decode_row_direct_fused16_1(int width, int record, lossless_table_block* block, uint8_t* out,
                                         int* first_row) {
  return decode_row<true, row_form::fused16, 1>(width, &record, block, out, first_row);
}

int lossless_decode_row_direct_fused16_3(int width, lossless_table_block* block, uint8_t* out,
                                         int* first_row) {
  return decode_row<true, row_form::fused16, 3>(width, block->component_record, block, out, first_row);
}

int lossless_decode_row_direct_fused16_4(int width, lossless_table_block* block, uint8_t* out,
                                         int* first_row) {
  return decode_row<true, row_form::fused16, 4>(width, block->component_record, block, out, first_row);
}

}  // namespace zot
