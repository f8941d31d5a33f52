// The walk over a TIFF file's directories for the places its pages use, and the test of what reads as a
// directory.
#include "core/tiff/tifffileplaces.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <iterator>

#include "core/tiff/tiffinfo.h"
#include "core/tiff/tiffstrip.h"
#include "framework/container/map.h"
#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"
#include "lib/qvtiff/rawentry.h"

namespace zot {

namespace {

// A 2- or 4-byte number of the file (qvtiff_number, spelt out for the walk's inner loops).
uint32_t number_of(const uint8_t* p, int n, bool big) {
  if (n == 2) return big ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
  return big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
             : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

}  // namespace

bool tiff_reads_as_directory(const uint8_t* head, uint64_t held, uint64_t room, bool big_endian) {
  if (held < 2) return false;
  const uint64_t n = number_of(head, 2, big_endian);
  if (n == 0 || 2 + 12 * n + 4 > room) return false;
  const uint64_t looked_at = std::min<uint64_t>(n, (tiff_directory_head_size - 2) / 12);
  if (held < 2 + 12 * looked_at) return false;
  uint64_t last_tag = 0;
  for (uint64_t k = 0; k < looked_at; ++k) {
    const uint8_t* entry = head + 2 + 12 * k;
    const uint64_t tag = number_of(entry, 2, big_endian);
    const auto type = static_cast<uint16_t>(number_of(entry + 2, 2, big_endian));
    if ((k > 0 && tag <= last_tag) || qvtiff_type_size(type) == 0) return false;
    last_tag = tag;
  }
  return true;
}

bool tiff_reads_as_directory(ZOT_InputStorage* storage, uint64_t at, uint64_t file_size, bool big_endian) {
  uint8_t head[tiff_directory_head_size];
  const int64_t got = at < file_size ? storage->read_at(static_cast<int64_t>(at), head, sizeof head) : 0;
  return got > 0 && tiff_reads_as_directory(head, static_cast<uint64_t>(got), file_size - at, big_endian);
}

namespace {

// The most places a file's places hold (24 MiB of them); a file that uses more has pages whose strips of
// unknown length cannot be measured.
constexpr std::size_t kMostPlaces = std::size_t{6} << 20;

// The most a walk over a file of `size` bytes goes through, counting a directory, an entry or a value one
// each: a directory at each byte; each byte as entries once for each of the 12 places an entry may start
// at modulo 12 (S entries in all), as offsets of child directories and of strips once for each size and
// place modulo it (4 S values), and two values an entry holds in itself (2 S). A walk that would go
// further went through something twice, or past the end of the file.
uint64_t walk_bound(uint64_t size) {
  return 8 * size + 1024;
}

// The pages of CoveredSlots that hold bits: a page's key (never 0) and where its bits lie, in a table of
// open addressing that doubles at half full.
class PageTable {
 public:
  explicit PageTable(ZOT_Manager* manager) : keys_(manager), values_(manager) {}
  // Enters a page not in the table; false when memory runs out.
  bool insert(uint64_t key, uint32_t value) {
    if (2 * (size_ + 1) > keys_.size() && !grow()) return false;
    put(keys_, values_, key, value);
    ++size_;
    return true;
  }
  // Where the page's bits lie, or null.
  const uint32_t* find(uint64_t key) const {
    if (keys_.empty()) return nullptr;
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t i = slot(key, mask);; i = (i + 1) & mask) {
      if (keys_[i] == key) return &values_[i];
      if (keys_[i] == 0) return nullptr;
    }
  }

 private:
  static std::size_t slot(uint64_t key, std::size_t mask) {
    const uint64_t h = key * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 32)) & mask;
  }
  static void put(ZOT_Vector<uint64_t>& keys, ZOT_Vector<uint32_t>& values, uint64_t key, uint32_t value) {
    const std::size_t mask = keys.size() - 1;
    std::size_t i = slot(key, mask);
    while (keys[i] != 0) i = (i + 1) & mask;
    keys[i] = key;
    values[i] = value;
  }
  bool grow() {
    const std::size_t room = keys_.empty() ? 64 : 2 * keys_.size();
    ZOT_Vector<uint64_t> keys(keys_.manager());
    ZOT_Vector<uint32_t> values(values_.manager());
    if (!keys.assign(room, 0) || !values.assign(room, 0)) return false;
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] != 0) put(keys, values, keys_[i], values_[i]);
    keys_ = std::move(keys);
    values_ = std::move(values);
    return true;
  }

  ZOT_Vector<uint64_t> keys_;
  ZOT_Vector<uint32_t> values_;
  std::size_t size_ = 0;
};

// The bytes of a file that a walk has gone through, as slots of a class of what they were read as (a
// directory's entries: slots of 12 bytes, by where they fall modulo 12; offsets of child directories or
// of strips: slots of their size, by where they fall modulo it): bytes that several directories or lists
// overlap are gone through once, so that the walk costs what the file holds however its directories and
// lists overlap. A slot is a bit, in pages of 1,024 slots kept only where some but not all of a page's
// slots were gone through; pages gone through whole are kept as runs. Memory is bounded by the file's
// bytes (a bit a slot at most), and slots already gone through cost a search, however many.
class CoveredSlots {
 public:
  explicit CoveredSlots(ZOT_Manager* manager) : full_(manager), pages_(manager), bits_(manager) {}

  // Hands each run of the slots [from, to) of class `kind` (slots of `unit` bytes; `to` falls where `from`
  // does modulo it) not gone through yet to `use` (from, to), in order, marking it gone through first.
  // False when `use` answers false, or when memory runs out. `use` may go through slots of other classes,
  // never of this one.
  template <class Use>
  bool go_through(uint32_t kind, uint32_t unit, uint64_t from, uint64_t to, Use&& use) {
    const uint64_t residue = from % unit, end = to / unit;
    uint64_t s = first(kind, from / unit, end, false);
    while (s < end) {
      const uint64_t e = first(kind, s, end, true);
      if (!mark(kind, s, e) || !use(s * unit + residue, e * unit + residue)) return false;
      s = first(kind, e, end, false);
    }
    return true;
  }
  // Whether the slot at `at` of class `kind` (slots of `unit` bytes) was gone through.
  bool covers(uint32_t kind, uint32_t unit, uint64_t at) const {
    const uint64_t s = at / unit;
    return first(kind, s, s + 1, true) == s;
  }

 private:
  static constexpr uint64_t kPageSlots = 1024, kWords = kPageSlots / 64;

  // A page of a class, never 0: pages of one class follow each other.
  static uint64_t key(uint32_t kind, uint64_t page) { return (uint64_t{kind} << 40 | page) + 1; }

  // What a page is: in a run of pages gone through whole (`run_end` the page after the run), or holding
  // bits (at `at` in bits_), or neither; as known at `generation`.
  struct Page {
    uint64_t key = 0, generation = 0;
    enum { untouched, whole, some } state = untouched;
    uint64_t run_end = 0;
    uint32_t at = 0;
  };

  // The page `k` of class `kind`, the last one looked up of each class kept (most searches stay in a page)
  // until a page gains bits or joins a run.
  const Page& look(uint32_t kind, uint64_t k) const {
    Page& p = looked_[std::min<uint32_t>(kind, kKinds - 1)];
    if (p.key == k && p.generation == generation_) return p;
    p = Page{k, generation_};
    if (!full_.empty()) {
      const auto after = full_.lower_bound(k + 1);
      if (after != full_.begin() && k < std::prev(after)->second) {
        p.state = Page::whole;
        p.run_end = std::prev(after)->second;
        return p;
      }
    }
    if (const uint32_t* at = pages_.find(k); at != nullptr) {
      p.state = Page::some;
      p.at = *at;
    }
    return p;
  }

  // The first slot in [s, end) of class `kind` gone through (`covered`) or not, else `end`.
  uint64_t first(uint32_t kind, uint64_t s, uint64_t end, bool covered) const {
    while (s < end) {
      const uint64_t page = s / kPageSlots, page_end = std::min(end, (page + 1) * kPageSlots);
      const Page& p = look(kind, key(kind, page));
      if (p.state == Page::whole) {
        if (covered) return s;
        s = (p.run_end - key(kind, 0)) * kPageSlots;
        continue;
      }
      if (p.state == Page::untouched) {
        if (!covered) return s;
        s = page_end;
        continue;
      }
      const uint64_t* words = bits_.data() + std::size_t{p.at} * kWords;
      while (s < page_end) {
        const uint64_t word = words[(s % kPageSlots) / 64];
        const uint64_t sought = (covered ? word : ~word) >> (s % 64);
        if (sought != 0) {
          const uint64_t found = s + static_cast<uint64_t>(std::countr_zero(sought));
          if (found < page_end) return found;
          break;
        }
        s = (s / 64 + 1) * 64;
      }
      s = page_end;
    }
    return end;
  }

  // Marks the slots [s, e) of class `kind` gone through.
  bool mark(uint32_t kind, uint64_t s, uint64_t e) {
    uint64_t whole_from = 0, whole_to = 0;  // pages now gone through whole, not yet entered as a run
    for (uint64_t page = s / kPageSlots; page * kPageSlots < e; ++page) {
      const uint64_t lo = std::max(s, page * kPageSlots), hi = std::min(e, (page + 1) * kPageSlots);
      bool whole = hi - lo == kPageSlots;
      if (!whole && !set_bits(kind, page, lo - page * kPageSlots, hi - page * kPageSlots, &whole))
        return false;
      if (!whole) continue;
      if (whole_to != key(kind, page)) {
        if (whole_to != 0 && !add_run(whole_from, whole_to)) return false;
        whole_from = key(kind, page);
      }
      whole_to = key(kind, page) + 1;
    }
    return whole_to == 0 || add_run(whole_from, whole_to);
  }

  // Sets the slots [from, to) of a page of class `kind` (slots within it); *whole when the page is then
  // gone through whole.
  bool set_bits(uint32_t kind, uint64_t page, uint64_t from, uint64_t to, bool* whole) {
    const uint64_t k = key(kind, page);
    const Page& p = look(kind, k);
    const std::size_t at = p.state == Page::some ? p.at : bits_.size() / kWords;
    if (p.state != Page::some) {
      ++generation_;
      if (at > UINT32_MAX || !bits_.resize(bits_.size() + kWords, 0) ||
          !pages_.insert(k, static_cast<uint32_t>(at)))
        return false;
    }
    uint64_t* words = bits_.data() + at * kWords;
    for (uint64_t w = from / 64; w * 64 < to; ++w) {
      const uint64_t lo = std::max(from, w * 64) - w * 64, hi = std::min(to, (w + 1) * 64) - w * 64;
      words[w] |= (hi - lo == 64 ? ~uint64_t{0} : ((uint64_t{1} << (hi - lo)) - 1)) << lo;
    }
    *whole = std::all_of(words, words + kWords, [](uint64_t word) { return word == ~uint64_t{0}; });
    return true;
  }

  // Enters the pages [k0, k1) as gone through whole: runs that meet them become one, in the node of the
  // first.
  bool add_run(uint64_t k0, uint64_t k1) {
    ++generation_;
    auto it = full_.lower_bound(k0);
    if (it != full_.begin() && std::prev(it)->second >= k0) --it;
    if (it == full_.end() || it->first > k1) return full_.insert(k0, k1).first != full_.end();
    uint64_t stop = std::max(it->second, k1);
    for (auto next = std::next(it); next != full_.end() && next->first <= stop; next = std::next(it)) {
      stop = std::max(stop, next->second);
      if (!full_.erase(next)) return false;
    }
    if (k0 < it->first) {
      if (!full_.rekey(it, k0)) return false;
      it = full_.lower_bound(k0);
    }
    it->second = stop;
    return true;
  }

  ZOT_Map<uint64_t, uint64_t> full_;  // runs of pages gone through whole: first page -> page after
  PageTable pages_;                   // page -> where its bits lie in bits_, kWords a page
  ZOT_Vector<uint64_t> bits_;
  static constexpr uint32_t kKinds = 33;
  mutable Page looked_[kKinds];
  uint64_t generation_ = 1;
};

// The classes of CoveredSlots: entries by where they fall modulo 12, values by what they are, their size
// and where they fall modulo it, and the offsets directories were met at (slots of a byte).
enum class Values : uint32_t { children = 16, strips = 24 };
constexpr uint32_t kDirectories = 32;
uint32_t entry_class(uint64_t first_entry) {
  return static_cast<uint32_t>(first_entry % 12);
}
uint32_t value_class(Values values, uint32_t size, uint64_t at) {
  return static_cast<uint32_t>(values) + (size == 2 ? 0 : 2) + static_cast<uint32_t>(at % size);
}

// Goes through the directories of a classic TIFF file for the places they use, without loading them as
// pages: the chain of pages from the header as far as pages are read, every child directory they lead to
// (and the chains those start), each directory once. Its work is bounded by the file's bytes: values and
// entries past the end of the file are not read, bytes read as entries or offsets are gone through once
// however many directories or lists overlap them (walk_bound holds it to that), and an offset that leads
// to no child directory (tiff_reads_as_directory) notes nothing, so that lists running over other data do
// not scatter places through strips. A page of a million strip offsets costs the reads of the ones it
// uses, a block at a time, not a copy of them all; directories and lists packed close together are read a
// block at a time too, not one read each.
class PlaceWalker final : public ZOT_StoragePlaces::Finder {
 public:
  PlaceWalker(ZOT_InputStorage* storage, ZOT_Manager* manager)
      : storage_(storage), manager_(manager), size_(tiff_file_size(storage)), blocks_(manager) {}

  bool find(ZOT_StoragePlaces::Sink& sink) override {
    CoveredSlots covered(manager_);
    ZOT_Vector<uint32_t> children(manager_);
    Walk walk{sink, covered, children, 0, walk_bound(size_)};
    for (Block& b : held_) b = Block{};
    for (Misses& m : misses_) m = Misses{};
    if (blocks_.empty() && !blocks_.resize(kBlocks * kBlock)) return no_memory();
    uint8_t header[8] = {};
    if (fetch(0, header, 8) != 8) return true;
    if (header[0] == 'M' && header[1] == 'M') {
      big_ = true;
    } else if (header[0] != 'I' || header[1] != 'I') {
      return true;
    }
    uint64_t at = number(header + 4, 4);
    for (uint32_t page = 0; at != 0 && page <= ZOT_TIFFInfo::max_pages; ++page) {
      bool ended = false;
      if (!enter(walk, at, &ended)) return false;
      if (ended) break;
      uint64_t next = 0;
      if (!directory(walk, at, false, &next) || !children_of(walk)) return false;
      at = next;
    }
    return true;
  }

 private:
  struct Walk {
    ZOT_StoragePlaces::Sink& sink;
    CoveredSlots& covered;           // entries and values gone through, and the directories met
    ZOT_Vector<uint32_t>& children;  // child directories met and not gone through: a heap, the first on top
    uint64_t work;                   // directories, entries and values gone through
    uint64_t bound;                  // the most `work` may come to
  };
  // The fields of a directory that decide the strips its image reads (SamplesPerPixel 0 where absent).
  struct ImageFields {
    uint64_t length = 1, rows = 0, samples = 0, bits = 0, planar = 1, compression = 1;
    QVTIFF_RawEntry offsets, stream;
  };
  // The first bytes of a directory as read: its count, its first entries and, for most pages, its link.
  struct Head {
    uint64_t at = 0, held = 0;
    uint8_t bytes[tiff_directory_head_size + 4];
    // The bytes [from, from + n) where the head holds them, else null.
    const uint8_t* holds(uint64_t from, uint64_t n) const {
      return from >= at && from - at + n <= held ? bytes + (from - at) : nullptr;
    }
  };
  // A block of the file kept as read: where it starts, how much of it the file holds, when last used (0:
  // never).
  struct Block {
    uint64_t at = 0, held = 0, used = 0;
  };
  struct Misses {
    uint64_t region = UINT64_MAX, count = 0;
  };

  static constexpr uint64_t kBlock = 4096;
  static constexpr std::size_t kBlocks = 8;
  static constexpr uint64_t kDenseMisses = 16;
  static constexpr std::size_t kRegions = 64;

  // Copies the file's bytes [at, at + n) into `into`, as many as the file holds; how many. They come from
  // blocks of the file kept as read: a block none of them holds is read in place of the one used longest
  // ago. A block is the bytes asked for, or, once kDenseMisses blocks of the same kBlock of the file were
  // read, that whole kBlock: directories and lists packed close together cost few reads, while directories
  // apart, each with its values after it, cost a read of their own bytes each.
  uint64_t fetch(uint64_t at, void* into, uint64_t n) {
    auto* out = static_cast<uint8_t*>(into);
    uint64_t copied = 0;
    while (copied < n && at + copied < size_) {
      const uint64_t from = at + copied;
      std::size_t use = 0;
      bool found = false;
      for (std::size_t b = 0; b < kBlocks && !found; ++b) {
        const Block& k = held_[b];
        found = k.used != 0 && from >= k.at && from < k.at + k.held;
        if (found || k.used < held_[use].used) use = b;
      }
      Block& block = held_[use];
      uint8_t* bytes = blocks_.data() + use * kBlock;
      if (!found) {
        const bool dense = missed_in(from / kBlock) >= kDenseMisses;
        const uint64_t start = dense ? from / kBlock * kBlock : from;
        const uint64_t span = dense ? kBlock : std::min(n - copied, kBlock);
        const int64_t got = storage_->read_at(static_cast<int64_t>(start), bytes,
                                              static_cast<int64_t>(std::min(span, size_ - start)));
        block.at = start;
        block.held = got > 0 ? static_cast<uint64_t>(got) : 0;
        if (from >= block.at + block.held) break;
      }
      block.used = ++clock_;
      const uint64_t part = std::min(n - copied, block.at + block.held - from);
      std::copy(bytes + (from - block.at), bytes + (from - block.at) + part, out + copied);
      copied += part;
    }
    return copied;
  }
  // Counts a block read in the kBlock of the file numbered `region`; how many were, as far as the small
  // table of regions that share a slot remembers.
  uint64_t missed_in(uint64_t region) {
    Misses& m = misses_[region % kRegions];
    if (m.region != region) m = Misses{region, 0};
    return ++m.count;
  }
  uint64_t number(const uint8_t* p, int n) const { return number_of(p, n, big_); }
  // A place within the file; false when the sink stops the walk.
  bool note(Walk& w, uint64_t at) { return at == 0 || at >= size_ || w.sink.note(static_cast<uint32_t>(at)); }
  bool no_memory() {
    if (manager_->ok()) ZOT_REPORT(manager_, ZOT_StatusCode::error_no_memory, "ZOT_TIFFFilePlaces::walk()");
    return false;
  }
  // Counts `units` of work (a directory, an entry or a value each); false, after a report, past the bound.
  bool spend(Walk& w, uint64_t units) {
    w.work += units;
    if (w.work <= w.bound) return true;
    ZOT_REPORT(manager_, ZOT_StatusCode::error_unsupported,
               "ZOT_TIFFFilePlaces::walk() - the directories cost more than the file's bytes hold.");
    return false;
  }

  // Enters a directory met: *ended when it was met before or lies past the end of the file. False after a
  // report.
  bool enter(Walk& w, uint64_t at, bool* ended) {
    *ended = true;
    if (at == 0 || at >= size_) return true;
    const auto met = [ended](uint64_t, uint64_t) {
      *ended = false;
      return true;
    };
    if (!w.covered.go_through(kDirectories, 1, at, at + 1, met)) return no_memory();
    return *ended || spend(w, 1);
  }

  // The places of the directory at `at` (a child directory or a page), the child directories it leads
  // to, and the directory it links to (0 where the file does not hold its link).
  bool directory(Walk& w, uint64_t at, bool child, uint64_t* next) {
    *next = 0;
    Head h;
    h.at = at;
    h.held = fetch(at, h.bytes, sizeof h.bytes);
    if (h.held < 2) return true;
    const uint64_t n = number(h.bytes, 2);
    if (child && !tiff_reads_as_directory(h.bytes, h.held, size_ - at, big_)) return true;
    if (!note(w, at)) return false;
    const uint64_t first = at + 2, held = std::min<uint64_t>(n, (size_ - first) / 12);
    ImageFields image;
    // Entries that another directory went through were noted there; this one's strips are those of the
    // entries it goes through itself.
    if (!w.covered.go_through(entry_class(first), 12, first, first + 12 * held,
                              [&](uint64_t from, uint64_t to) { return entries(w, h, from, to, image); }))
      return false;
    if (image.stream.count != 0 && !note(w, first_value(image.stream))) return false;
    if (!strips(w, image)) return false;
    if (held < n) return true;
    uint8_t link[4] = {};
    const uint8_t* held_link = h.holds(first + 12 * n, 4);
    if (held_link == nullptr && fetch(first + 12 * n, link, 4) == 4) held_link = link;
    *next = held_link != nullptr ? number(held_link, 4) : 0;
    // A child directory's link is a place where it leads to a directory, which notes itself as it is gone
    // through; the page after the last page read is one all the same.
    return child || note(w, *next);
  }

  // Goes through the entries [from, to) of the directory whose head is `h`.
  bool entries(Walk& w, const Head& h, uint64_t from, uint64_t to, ImageFields& image) {
    if (!spend(w, (to - from) / 12)) return false;
    uint8_t raw[12 * 256];
    while (from < to) {
      const uint64_t bytes = std::min<uint64_t>(to - from, sizeof raw);
      const uint8_t* block = h.holds(from, bytes);
      if (block == nullptr) {
        if (fetch(from, raw, bytes) != bytes) return true;
        block = raw;
      }
      for (uint64_t i = 0; i < bytes; i += 12)
        if (!entry(w, qvtiff_raw_entry(block + i, big_), image)) return false;
      from += bytes;
    }
    return true;
  }

  // Notes where an entry's values stored apart lie, queues the child directories it leads to, and keeps
  // what it says of the image.
  bool entry(Walk& w, const QVTIFF_RawEntry& e, ImageFields& image) {
    if (e.out_of_line() && !note(w, number(e.field, 4))) return false;
    if (e.count == 0 || (e.type != 3 && e.type != 4 && e.type != 13)) return true;
    if (qvtiff_is_directory_tag(e.tag, e.type)) return queue_children(w, e);
    switch (e.tag) {
      case 257:
        image.length = first_value(e);
        break;
      case 258:
        image.bits = e.count;
        break;
      case 259:
        image.compression = first_value(e);
        break;
      case 273:
        image.offsets = e;
        break;
      case 277:
        image.samples = first_value(e);
        break;
      case 278:
        image.rows = first_value(e);
        break;
      case 284:
        image.planar = first_value(e);
        break;
      case 513:
        image.stream = e;
        break;
      default:
        break;
    }
    return true;
  }

  // Queues the child directories an entry names that were not gone through yet, so that they are walked
  // in file order, each once.
  bool queue_children(Walk& w, const QVTIFF_RawEntry& e) {
    const uint64_t size = size_;
    if (!each_value(w, e, e.count, Values::children, [&w, size](uint64_t child) {
          if (child == 0 || child >= size || w.covered.covers(kDirectories, 1, child)) return true;
          if (!w.children.push_back(static_cast<uint32_t>(child))) return false;
          std::push_heap(w.children.begin(), w.children.end(), std::greater<uint32_t>());
          return true;
        }))
      return no_memory();
    return true;
  }

  // The first `n` values of an entry of SHORT, LONG or IFD numbers, each handed to `use` (which answers
  // false to stop): those stored in the entry, or of those stored apart the ones that lie whole in the
  // file and were not gone through as `values` before, read a block at a time.
  template <class Use>
  bool each_value(Walk& w, const QVTIFF_RawEntry& e, uint64_t n, Values values, Use&& use) {
    const uint32_t size = qvtiff_type_size(e.type);
    if (size != 2 && size != 4) return true;
    n = std::min<uint64_t>(n, e.count);
    if (!e.out_of_line()) {
      if (!spend(w, n)) return false;
      for (uint64_t k = 0; k < n; ++k)
        if (!use(number(e.field + k * size, static_cast<int>(size)))) return false;
      return true;
    }
    const uint64_t base = number(e.field, 4);
    if (base >= size_) return true;
    const uint64_t end = base + std::min(n, (size_ - base) / size) * size;
    return w.covered.go_through(
        value_class(values, size, base), size, base, end, [&](uint64_t from, uint64_t to) {
          if (!spend(w, (to - from) / size)) return false;
          uint8_t block[4096];
          for (; from < to; from += sizeof block) {
            const uint64_t want = std::min<uint64_t>(to - from, sizeof block);
            const uint64_t got = fetch(from, block, want);
            for (uint64_t j = 0; j < want; j += size) {
              const uint64_t v = got >= j + size ? number(block + j, static_cast<int>(size)) : 0;
              if (!use(v)) return false;
            }
          }
          return true;
        });
  }
  // The first value of an entry of SHORT, LONG or IFD numbers (0 where it cannot be read).
  uint64_t first_value(const QVTIFF_RawEntry& e) {
    const uint32_t size = qvtiff_type_size(e.type);
    if (size != 2 && size != 4) return 0;
    if (!e.out_of_line()) return number(e.field, static_cast<int>(size));
    uint8_t v[4] = {};
    return fetch(number(e.field, 4), v, size) == size ? number(v, static_cast<int>(size)) : 0;
  }

  // The strips a directory's image reads, as a page's load reads them.
  bool strips(Walk& w, const ImageFields& image) {
    const uint64_t used = tiff_strips_read(
        image.length, image.rows, image.samples != 0 ? image.samples : image.bits,
        image.planar == ZOT_TIFFAttributes::planar_planar, image.compression, image.offsets.count);
    return each_value(w, image.offsets, used, Values::strips,
                      [this, &w](uint64_t at) { return note(w, at); });
  }

  // Goes through the child directories met so far, and those they lead to, first in the file first, each
  // with the chain it starts: directories packed close together are read a block at a time.
  bool children_of(Walk& w) {
    while (!w.children.empty()) {
      std::pop_heap(w.children.begin(), w.children.end(), std::greater<uint32_t>());
      uint64_t at = w.children.back();
      w.children.pop_back();
      for (;;) {
        bool ended = false;
        if (!enter(w, at, &ended)) return false;
        if (ended) break;
        if (!directory(w, at, true, &at)) return false;
      }
    }
    return true;
  }

  ZOT_InputStorage* storage_;
  ZOT_Manager* manager_;
  uint64_t size_;
  bool big_ = false;
  // The blocks of the file kept as read (kBlocks of kBlock bytes) and what each holds.
  ZOT_Vector<uint8_t> blocks_;
  Block held_[kBlocks];
  uint64_t clock_ = 0;
  Misses misses_[kRegions];
};

// Notes places into a vector, as a request that has no open file to keep them in holds them.
class VectorSink final : public ZOT_StoragePlaces::Sink {
 public:
  explicit VectorSink(ZOT_Vector<unsigned int>& places) : places_(places) {}
  bool note(uint32_t at) override {
    if (places_.size() >= kMostPlaces) {
      too_many = true;
      return false;
    }
    return places_.push_back(at);
  }
  bool too_many = false;

 private:
  ZOT_Vector<unsigned int>& places_;
};

}  // namespace

bool ZOT_TIFFFilePlaces::walk(ZOT_InputStorage* storage) {
  places_.clear();
  walked_ = nullptr;
  ZOT_Manager* m = places_.manager();
  PlaceWalker walker(storage, m);
  VectorSink sink(places_);
  const bool found = walker.find(sink);
  if (!found && !sink.too_many) {
    if (m->ok()) ZOT_REPORT(m, ZOT_StatusCode::error_no_memory, "ZOT_TIFFFilePlaces::walk()");
    return false;
  }
  too_many_ = sink.too_many;
  if (too_many_) places_.clear();
  std::sort(places_.begin(), places_.end());
  places_.erase(std::unique(places_.begin(), places_.end()), places_.end());
  walked_ = storage;
  return true;
}

ZOT_StoragePlaces::State ZOT_TIFFFilePlaces::find_kept(ZOT_InputStorage* storage) {
  ZOT_StoragePlaces* kept = storage->places();
  return kept != nullptr ? find_into(kept, storage) : ZOT_StoragePlaces::State::unknown;
}

ZOT_StoragePlaces::State ZOT_TIFFFilePlaces::find_into(ZOT_StoragePlaces* kept, ZOT_InputStorage* storage) {
  PlaceWalker walker(storage, places_.manager());
  return kept->find_once(places_.manager(), walker, kMostPlaces);
}

bool ZOT_TIFFFilePlaces::next_after(ZOT_InputStorage* storage, uint64_t at, uint64_t end, uint64_t* next) {
  ZOT_Manager* m = places_.manager();
  ZOT_StoragePlaces* kept = storage->places();
  bool too_many = false;
  if (kept != nullptr) {
    bool found = false;
    // Another request may forget the places of a file that changed between the walk and the search.
    for (int tries = 0; tries < 2 && !found && !too_many; ++tries) {
      const ZOT_StoragePlaces::State state = find_into(kept, storage);
      if (state == ZOT_StoragePlaces::State::unknown) break;
      too_many = state == ZOT_StoragePlaces::State::too_many;
      found = !too_many && kept->next_after(at, end, next);
    }
    if (!found && !too_many) {
      if (m->ok()) ZOT_REPORT(m, ZOT_StatusCode::error_no_memory, "ZOT_TIFFFilePlaces::next_after()");
      return false;
    }
  } else {
    if (walked_ != storage && !walk(storage)) return false;
    too_many = too_many_;
    const auto after = std::upper_bound(places_.begin(), places_.end(), at,
                                        [](uint64_t a, unsigned int p) { return a < p; });
    *next = after != places_.end() ? std::min<uint64_t>(*after, end) : end;
  }
  if (too_many) {
    // Another page's strip may lie anywhere after this one: it is not measured rather than measured wrong.
    ZOT_REPORT(m, ZOT_StatusCode::error_unsupported,
               "ZOT_TIFFFilePlaces::next_after() - the file uses too many places to measure strips of "
               "unknown length.");
    return false;
  }
  return true;
}

}  // namespace zot
