// All strips of a chunky TIFF page presented as one continuous input storage: reads run from the end
// of one strip into the start of the next, through a block of the file read ahead over the strips that
// lie one after the other, whatever order the strips have in the file.
#pragma once

#include <cstdint>

#include <framework/zot_inputstoragedecorator>
#include <framework/zot_vector>

namespace zot {

class ZOT_StripReadAhead;

class ZOT_StripCombineInputStorage final : public ZOT_InputStorageDecorator {
 public:
  explicit ZOT_StripCombineInputStorage(ZOT_Manager* manager);

  // Null after a report: no storage, vectors of different lengths or no strips, or a first strip that
  // cannot be reached. With `reversed` (an entry a strip), the bits of every byte of a strip whose entry
  // is not 0 are reversed as they are read (FillOrder 2 data among strips stored as they are).
  static ZOT_StripCombineInputStorage* create(ZOT_Manager* manager, ZOT_InputStorage* storage,
                                              const ZOT_Vector<unsigned int>& offsets,
                                              const ZOT_Vector<unsigned int>& byte_counts,
                                              const ZOT_Vector<uint8_t>* reversed = nullptr);
  using ZOT_InputStorageDecorator::initiate;
  bool initiate(ZOT_InputStorage* storage, const ZOT_Vector<unsigned int>& offsets,
                const ZOT_Vector<unsigned int>& byte_counts, const ZOT_Vector<uint8_t>* reversed = nullptr);

  // The inner storage is the file's: it stays open for other users.
  bool close() override { return true; }
  int get() override;
  int64_t read(void* data, int64_t n) override;
  // Passes over bytes of the joined strips, as a read that keeps nothing.
  int64_t skip(int64_t n) override { return n > 0 ? join(nullptr, n) : 0; }
  // Bytes of the joined strips delivered so far.
  int64_t position() override { return delivered_; }
  int64_t move(int64_t offset) override;
  bool at_end() override;
  bool seek(int64_t pos) override;
  bool seek_from_end(int64_t) override { return false; }
  // The sum of the strips' byte counts.
  int64_t size() override { return total_; }
  // Back to the first byte of the first strip.
  bool to_begin() override;
  bool to_end() override { return false; }
  int64_t read_at(int64_t, void*, int64_t) override { return 0; }
  bool unget() override { return false; }

  uint32_t strip_count() const { return strips_; }
  uint32_t strip_index() const { return index_; }

 private:
  // Copies (data not null) or passes over up to n bytes of the joined strips; the count.
  int64_t join(uint8_t* data, int64_t n);
  bool enter_strip(uint32_t index);
  // The file bytes [pos, pos + n) of strip `index`.
  void strip_bytes(uint32_t index, int64_t* pos, int64_t* n) const;

  ZOT_StripReadAhead* ahead_ = nullptr;  // the inner storage, over the file
  ZOT_Vector<unsigned int> offsets_;
  ZOT_Vector<unsigned int> byte_counts_;
  ZOT_Vector<uint8_t> reversed_;  // empty: no strip reversed
  uint32_t strips_ = 0;
  uint32_t index_ = 0;
  uint64_t read_in_strip_ = 0;
  int64_t delivered_ = 0;
  int64_t total_ = 0;
};

}  // namespace zot
