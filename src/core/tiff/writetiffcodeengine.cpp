// Writing a page: its directory first, then every strip copied as it is coded, each built as it is
// written and let go after.
#include "core/tiff/writetiffcodeengine.h"

#include <algorithm>

#include "core/convertendian/convertendian.h"
#include "core/tiff/oldjpegfileblocks.h"
#include "core/tiff/stripsequence.h"
#include "core/tiff/tiffimagefiledirectory.h"
#include "core/tiff/tiffstrip.h"
#include "core/tiff/writetiffoption.h"
#include "core/tiff/writetiffstorage.h"
#include "framework/base/create.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/io/bitreverse.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

const char* const kHeaderText = "ZOT_WriteTIFFCodeEngine::set_dst_header() - internal bugs, maybe.";
const char* const kSizeText =
    "ZOT_WriteTIFFCodeEngine::execute() - specified strip data size is not equal to read data size.";
const char* const kJpegSizeText =
    "ZOT_WriteTIFFCodeEngine::execute_for_jpeg_old() - specified strip data size is not equal to read data "
    "size.";

bool one_of(const ZOT_EncodeType* t, std::initializer_list<const ZOT_EncodeType*> types) {
  return std::find(types.begin(), types.end(), t) != types.end();
}

bool one_of(const ZOT_ColorType* c, std::initializer_list<const ZOT_ColorType*> types) {
  return std::find(types.begin(), types.end(), c) != types.end();
}

bool same_but_size(const ZOT_Header& a, const ZOT_Header& b) {
  return a.bits_per_sample() == b.bits_per_sample() && a.samples_per_pixel() == b.samples_per_pixel() &&
         a.data_type() == b.data_type() && a.encode_type() == b.encode_type() &&
         a.color_type() == b.color_type() && a.palette() == b.palette();
}

// Strips whose bits the coded strip engines turned round for FillOrder 2 and that go out as the file
// had them: bilevel samples of the codings whose data is defined bit by bit.
bool keeps_fill_order(const ZOT_Header& h, const ZOT_EncodeType* type) {
  return h.bits_per_sample() == 1 &&
         (type == ZOT_EncodeType::raw() || type == ZOT_EncodeType::mh() || type == ZOT_EncodeType::mr() ||
          type == ZOT_EncodeType::mmr() || type == ZOT_EncodeType::jbig());
}

}  // namespace

bool ZOT_WriteTIFFCodeEngine::initiate(ZOT_StripSet* strips, ZOT_DstBuffer* dst,
                                       ZOT_WriteTIFFStorage* storage, const ZOT_WriteTIFFOption* option) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_WriteTIFFCodeEngine::initiate()");
    return false;
  }
  if (!ok()) return false;
  if (strips == nullptr || strips->count() == 0 || storage == nullptr || storage->is_closed() ||
      option == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_WriteTIFFCodeEngine::initiate()");
    return false;
  }
  if (!depend(strips) || !depend(storage)) return false;
  strips_ = strips;
  inputs_ = strips->count();
  storage_ = storage;
  option_ = construct<ZOT_WriteTIFFCodeOption>(manager());
  if (option_ == nullptr || !option_->copy(*option)) return false;
  first_strip_ = strips_->strip(0);
  if (first_strip_ == nullptr || first_strip_->header() == nullptr || !first_.assign(*first_strip_->header()))
    return false;
  return ZOT_BufferOutputEngine::initiate(&first_, dst) && set_dst_header() && accepts_inputs() &&
         choose_fill_order() && write_directory() && saved_.assign(header_) && dst_->block_bytes(1);
}

bool ZOT_WriteTIFFCodeEngine::on_end() {
  // A first strip built but never written ends with the request.
  first_strip_ = nullptr;
  if (option_ != nullptr) {
    option_->release();
    option_ = nullptr;
  }
  return ZOT_BufferOutputEngine::on_end();
}

bool ZOT_WriteTIFFCodeEngine::set_dst_header() {
  const auto& o = *option_;
  const bool from_page = static_cast<const ZOT_WriteTIFFCodeOption&>(o).from_page != 0;
  // Strips of one plane; a planar page stores its planes one after the other, each in that many strips.
  // An old-style JPEG page is one image, written in one go: the stream and every strip.
  uint32_t per_plane;
  if (o.compression == ZOT_TIFFAttributes::compression_old_jpeg) {
    per_plane = 1;
  } else {
    const uint32_t rows = o.rows_per_strip == 0xFFFFFFFF || o.rows_per_strip == 0 ? 0 : o.rows_per_strip;
    per_plane = rows == 0 ? 1 : static_cast<uint32_t>((uint64_t{o.image_length} + rows - 1) / rows);
  }
  const bool planar = o.planar_configuration == ZOT_TIFFAttributes::planar_planar && per_plane != 0 &&
                      first_.palette().empty() && o.compression != ZOT_TIFFAttributes::compression_old_jpeg;
  // A page names its planes; strips from elsewhere are as many planes as they fill.
  const uint64_t planes = !planar ? 1 : from_page ? o.samples_per_pixel : inputs_ / per_plane;
  // A page whose one declared strip stands for the frames of all its stored strips is written with
  // every stored strip, as the reader stacks them.
  const uint64_t count = from_page && tiff_stacks_frames(o)
                             ? std::min(o.strip_offsets.size(), o.strip_byte_counts.size())
                             : uint64_t{per_plane} * planes;
  if (count == 0 || inputs_ < count) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error, kHeaderText);
    return false;
  }
  count_ = static_cast<uint32_t>(count);
  uint64_t height = 0;
  for (uint32_t i = 0; i < per_plane; ++i) height += strips_->rows(i);
  if (height > UINT32_MAX) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error, kHeaderText);
    return false;
  }
  header_.height(static_cast<uint32_t>(height));
  if (planar) header_.samples_per_pixel(static_cast<uint16_t>(planes));
  if ((header_.color_type() == ZOT_ColorType::none() || header_.color_type() == ZOT_ColorType::unknown()) &&
      from_page && o.extra_samples.empty()) {
    header_.color_type(o.color_type());
  }
  return true;
}

bool ZOT_WriteTIFFCodeEngine::accepts_inputs() {
  const char* text = "ZOT_WriteTIFFCodeEngine::initiate()";
  const auto& option = static_cast<const ZOT_WriteTIFFCodeOption&>(*option_);
  bool fits;
  if (option.from_page != 0) {
    ZOT_Header page(manager());
    fits = option.to_header(page);
    if (fits && page.is_raw() && header_.encode_type() == ZOT_EncodeType::unknown()) {
      // Uncompressed strips copied as stored, or the data units of a subsampled page: bytes, not lines.
      page.encode_type(ZOT_EncodeType::unknown());
    }
    fits = fits && page == header_;
  } else {
    const ZOT_Header* h = &first_;
    const ZOT_ColorType* c = h->color_type();
    const uint16_t bits = h->bits_per_sample(), samples = h->samples_per_pixel();
    fits = one_of(h->encode_type(), {ZOT_EncodeType::raw(), ZOT_EncodeType::pack_bits(),
                                     ZOT_EncodeType::jpeg(), ZOT_EncodeType::mh(), ZOT_EncodeType::mr(),
                                     ZOT_EncodeType::mmr(), ZOT_EncodeType::jbig()}) &&
           (bits == 1 || bits == 4 || bits == 8 || bits == 16) &&
           (samples == 1 || samples == 3 || samples == 4) && h->data_type() == ZOT_DataType::u_integer &&
           (h->palette().empty()
                ? one_of(c, {ZOT_ColorType::gray(), ZOT_ColorType::gray_reverse(), ZOT_ColorType::s_rgb(),
                             ZOT_ColorType::adobe_rgb(), ZOT_ColorType::ycbcr(), ZOT_ColorType::lstar(),
                             ZOT_ColorType::icc_lab(), ZOT_ColorType::cmy(), ZOT_ColorType::cmyk(),
                             ZOT_ColorType::itu_lab()})
                : one_of(c, {ZOT_ColorType::s_rgb(), ZOT_ColorType::adobe_rgb()}));
  }
  if (!fits) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  return true;
}

bool ZOT_WriteTIFFCodeEngine::choose_fill_order() {
  if (option_->fill_order != ZOT_TIFFAttributes::fill_order_lsb_first) return true;
  reverse_ = keeps_fill_order(first_, option_->write_encode_type());
  // The strip engines turned the bits round; only the writer's turning them back keeps them as stored.
  if (reverse_) return true;
  option_->fill_order = ZOT_TIFFAttributes::fill_order_msb_first;
  strip_form_ = ZOT_CopiedRanges::Form::bits_turned;
  strips_shared_ = option_->write_encode_type() != ZOT_EncodeType::jpeg();
  return true;
}

bool ZOT_WriteTIFFCodeEngine::write_directory() {
  if (storage_->page_count() == 0 && !storage_->in_page()) {
    if (!storage_->start_page() || !storage_->write_ifh(option_->byte_order)) return false;
  } else if (!storage_->start_page()) {
    return false;
  }
  return option_->fill_attributes(header_) && option_->store_page(*storage_) && storage_->write_ifd() &&
         write_old_jpeg_blocks() && option_->write_linked(*storage_);
}

bool ZOT_WriteTIFFCodeEngine::write_bytes(const uint8_t* data, uint32_t n, const char* text) {
  if (storage_->write(data, n) != n) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, text);
    return false;
  }
  return true;
}

ZOT_SrcBuffer* ZOT_WriteTIFFCodeEngine::take_strip(uint32_t index, uint64_t* raw_bytes) {
  const char* text = "ZOT_WriteTIFFCodeEngine::execute()";
  ZOT_Engine* e = first_strip_ != nullptr && index == 0 ? first_strip_ : strips_->strip(index);
  if (e == first_strip_) first_strip_ = nullptr;
  if (e == nullptr) return nullptr;
  const ZOT_Header* h = e->header();
  // Every strip but the last has the first one's header apart from its size.
  if (h == nullptr || (index > 0 && index + 1 < inputs_ && !same_but_size(*h, first_))) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, text);
    e->release();
    return nullptr;
  }
  *raw_bytes = h->is_raw() ? h->line_bytes() * h->height() : 0;
  const bool swap = h->is_raw() && h->bits_per_sample() == 16 && option_->byte_order != 1;
  if (reverse_) e = ZOT_BitReverse(manager()).engine(e);
  if (e != nullptr && swap) e = ZOT_ConvertEndian(manager()).engine(e, 0);
  ZOT_SrcBuffer* in = e != nullptr ? e->src_buffer() : nullptr;
  if (in == nullptr) {
    if (manager()->ok()) ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, text);
    return nullptr;
  }
  if (!in->block_bytes(manager()->block_size())) {
    in->release();
    return nullptr;
  }
  return in;
}

bool ZOT_WriteTIFFCodeEngine::copy_strip(ZOT_SrcBuffer* in, const char* text, uint64_t* written) {
  *written = 0;
  bool done = true;
  for (;;) {
    uint32_t length = 0;
    const uint8_t* block = in->get(&length);
    if (block == nullptr) break;
    done = write_bytes(block, length, text);
    in->release_unit();
    if (!done) break;
    *written += length;
  }
  return in->release() && done && manager()->ok();
}

bool ZOT_WriteTIFFCodeEngine::execute() {
  if (written_ >= count_) return false;
  uint8_t* line = dst_->get();
  if (line == nullptr) return false;
  const bool done = option_->compression == ZOT_TIFFAttributes::compression_old_jpeg ? execute_for_jpeg_old()
                                                                                     : write_strip();
  return dst_->release(done ? 1 : 0) && done;
}

bool ZOT_WriteTIFFCodeEngine::source_range(uint32_t index, uint64_t* offset, uint32_t* count) const {
  const auto& option = static_cast<const ZOT_WriteTIFFCodeOption&>(*option_);
  // A count of 0 gives no range: the reader ran the strip on to wherever the next one starts.
  if (option.page_source() == nullptr || !strips_shared_ || index >= option.strip_offsets.size() ||
      index >= option.strip_byte_counts.size() || option.strip_byte_counts[index] == 0)
    return false;
  *offset = option.strip_offsets[index];
  *count = option.strip_byte_counts[index];
  return true;
}

bool ZOT_WriteTIFFCodeEngine::write_strip() {
  const uint32_t i = written_++;
  const auto& option = static_cast<const ZOT_WriteTIFFCodeOption&>(*option_);
  ZOT_CopiedRanges& copied = storage_->copied_ranges();
  uint64_t from = 0;
  uint32_t length = 0;
  const bool ranged = source_range(i, &from, &length);
  if (ranged) {
    const uint32_t at = copied.find(option.page_source(), from, length, strip_form_);
    if (at != 0) return storage_->place_strip(at, length);
  }
  uint64_t raw_bytes = 0, written = 0;
  ZOT_SrcBuffer* in = take_strip(i, &raw_bytes);
  if (in == nullptr || !storage_->start_strip()) {
    if (in != nullptr) in->release();
    return false;
  }
  const int64_t at = storage_->position();
  if (!copy_strip(in, "ZOT_WriteTIFFCodeEngine::execute()", &written)) return false;
  if (option.from_page != 0 && i < option.strip_byte_counts.size()) {
    // A count of 0 stands for a length not given (the reader ran the strip to the next one, or found
    // nothing past the end of the file), and the bytes it read are written with their real count. Any
    // other count must be met: a strip that is missing or cut short is never copied as less than it is.
    // Uncompressed strips handed over as lines are copied as their rows, whatever padding the count
    // included.
    const uint64_t counted = option.strip_byte_counts[i];
    const uint64_t expected = raw_bytes != 0 ? raw_bytes : counted;
    if (counted != 0 && written != expected) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kSizeText);
      return false;
    }
  }
  if (ranged && written == length &&
      !copied.add(option.page_source(), from, length, static_cast<uint32_t>(at), strip_form_)) {
    return false;
  }
  return storage_->end_strip();
}

bool ZOT_WriteTIFFCodeEngine::execute_for_jpeg_old() {
  const auto& o = static_cast<const ZOT_WriteTIFFCodeOption&>(*option_);
  written_ = count_;
  if (o.from_page != 0) return place_old_jpeg_pieces();
  // A stream made here: it is the one strip, and its length is the interchange stream's.
  ZOT_TIFFImageFileDirectory* directory = storage_->directory();
  const int64_t start = storage_->position();
  const char* text = "ZOT_WriteTIFFCodeEngine::execute_for_jpeg_old()";
  if (start < 0 || start > INT64_C(0xFFFFFFFF)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, text);
    return false;
  }
  uint64_t raw_bytes = 0, written = 0;
  ZOT_SrcBuffer* in = take_strip(0, &raw_bytes);
  if (in == nullptr) return false;
  if (!directory->put_jpeg_interchange_format(storage_, static_cast<uint32_t>(start)) ||
      !storage_->start_strip()) {
    in->release();
    return false;
  }
  return copy_strip(in, text, &written) &&
         directory->put_jpeg_interchange_format_length(storage_, static_cast<uint32_t>(written)) &&
         storage_->end_strip();
}

bool ZOT_WriteTIFFCodeEngine::write_old_jpeg_blocks() {
  const auto& o = static_cast<const ZOT_WriteTIFFCodeOption&>(*option_);
  if (o.compression != ZOT_TIFFAttributes::compression_old_jpeg || o.from_page == 0) return true;
  // The first piece was built for the page's header; the blocks are read by their own engines.
  if (first_strip_ != nullptr) {
    first_strip_->release();
    first_strip_ = nullptr;
  }
  if (!tiff_old_jpeg_blocks(o.old_jpeg_pieces, blocks_) || !block_at_.resize(blocks_.offsets.size()))
    return false;
  for (uint32_t b = 0; b < blocks_.offsets.size(); ++b) {
    if (!write_old_jpeg_block(b)) return false;
  }
  return true;
}

bool ZOT_WriteTIFFCodeEngine::write_old_jpeg_block(uint32_t index) {
  const uint64_t from = blocks_.offsets[index], length = blocks_.lengths[index];
  // A block another page (or this one) led to already, or that lies inside one copied, is not written
  // again; one of the file's planned blocks is written with every planned block before it.
  block_at_[index] = copied_at(from, length);
  if (block_at_[index] == 0 && strips_shared_ && !write_planned_blocks(from, length)) return false;
  if (block_at_[index] == 0) block_at_[index] = copied_at(from, length);
  if (block_at_[index] != 0) return true;
  return copy_source_range(from, length, &block_at_[index]);
}

uint32_t ZOT_WriteTIFFCodeEngine::copied_at(uint64_t from, uint64_t length) const {
  const auto& o = static_cast<const ZOT_WriteTIFFCodeOption&>(*option_);
  return strips_shared_ ? storage_->copied_ranges().find(o.page_source(), from, length, strip_form_) : 0;
}

bool ZOT_WriteTIFFCodeEngine::write_planned_blocks(uint64_t from, uint64_t length) {
  ZOT_OldJPEGFileBlocks* plan = storage_->old_jpeg_blocks();
  const uint32_t through = plan != nullptr ? plan->holding(from, length) : ZOT_OldJPEGFileBlocks::kNone;
  if (through == ZOT_OldJPEGFileBlocks::kNone) return true;
  for (uint32_t b = plan->written(); b <= through; ++b) {
    uint32_t at = 0;
    if (!copy_source_range(plan->offset(b), plan->length(b), &at)) return false;
    plan->set_written(b + 1);
  }
  return true;
}

bool ZOT_WriteTIFFCodeEngine::copy_source_range(uint64_t from, uint64_t length, uint32_t* at) {
  const auto& o = static_cast<const ZOT_WriteTIFFCodeOption&>(*option_);
  const int64_t start = storage_->position();
  ZOT_Engine* e = strips_->bytes(from, length);
  ZOT_SrcBuffer* in = e != nullptr ? e->src_buffer() : nullptr;
  if (in == nullptr || start <= 0 || start > INT64_C(0xFFFFFFFF) ||
      !in->block_bytes(manager()->block_size())) {
    if (in != nullptr) in->release();
    if (manager()->ok()) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument,
                 "ZOT_WriteTIFFCodeEngine::execute_for_jpeg_old()");
    }
    return false;
  }
  uint64_t written = 0;
  if (!copy_strip(in, "ZOT_WriteTIFFCodeEngine::write_data_all_for_jpeg_old()", &written)) return false;
  if (written != length) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kJpegSizeText);
    return false;
  }
  *at = static_cast<uint32_t>(start);
  return !strips_shared_ || storage_->copied_ranges().add(o.page_source(), from, length, *at, strip_form_);
}

bool ZOT_WriteTIFFCodeEngine::place_old_jpeg_pieces() {
  const auto& o = static_cast<const ZOT_WriteTIFFCodeOption&>(*option_);
  const ZOT_OldJPEGPieces& pieces = o.old_jpeg_pieces;
  const uint32_t count = tiff_old_jpeg_piece_count(pieces);
  // Where piece k's copy lies: at its distance from its block's start in the block's copy.
  const auto copy_of = [&](uint32_t k, uint64_t from) -> uint32_t {
    const uint32_t b = k < blocks_.block_of.size() ? blocks_.block_of[k] : ZOT_OldJPEGBlocks::kNone;
    if (b == ZOT_OldJPEGBlocks::kNone) return ZOT_WriteTIFFStorage::kNoStrip;
    return block_at_[b] + static_cast<uint32_t>(from - blocks_.offsets[b]);
  };
  const uint32_t first_strip = pieces.stream_count != 0 ? 1 : 0;
  const bool keep_unknown = keeps_unknown_counts();
  uint32_t stream = 0;
  for (uint32_t k = 0; k < count; ++k) {
    uint64_t from = 0, length = 0;
    if (!tiff_old_jpeg_piece(pieces, k, &from, &length)) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error, kHeaderText);
      return false;
    }
    // A stream of no bytes of its own starts where a strip does: it leads to that strip's copy.
    if (stream == 0 && length != 0 && from == o.jpeg_interchange_format) stream = copy_of(k, from);
    if (k < first_strip) continue;
    // Each strip with the length reading takes of it (a strip of count 0 with as much as its data
    // reaches), or, where the page keeps them, with the source's counts of 0.
    const uint32_t at = length != 0 ? copy_of(k, from) : ZOT_WriteTIFFStorage::kNoStrip;
    const uint32_t strip = k - first_strip;
    const bool unknown = strip >= o.strip_byte_counts.size() || o.strip_byte_counts[strip] == 0;
    if (!storage_->place_strip(at, unknown && keep_unknown ? 0 : static_cast<uint32_t>(length))) return false;
  }
  // A page without an interchange stream keeps its strips without one.
  ZOT_TIFFImageFileDirectory* directory = storage_->directory();
  if (!directory->get_tag(513, nullptr, nullptr, nullptr, nullptr)) return true;
  return directory->put_jpeg_interchange_format(storage_,
                                                stream != 0 ? stream : ZOT_WriteTIFFStorage::kNoStrip);
}

bool ZOT_WriteTIFFCodeEngine::keeps_unknown_counts() const {
  const auto& o = static_cast<const ZOT_WriteTIFFCodeOption&>(*option_);
  return o.old_jpeg_held_by_counts_of_0 || o.old_jpeg_pieces.restart_in_count_0;
}

// ---- the dummy

bool ZOT_WriteTIFFCodeEngineDummy::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                            ZOT_OutputStorage* storage) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_WriteTIFFCode::initiate()");
    return false;
  }
  return ZOT_WriteEngine::initiate(header, src, storage) && src_->block_bytes(1);
}

bool ZOT_WriteTIFFCodeEngineDummy::execute() {
  if (src_->get() == nullptr) return false;
  return src_->release_unit();
}

}  // namespace zot
