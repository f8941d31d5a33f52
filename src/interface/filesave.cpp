// The save: copy-in, the request checked against the open file, a temporary file in the destination's
// folder, every page's strips through the TIFF writer, the written file checked (no error reported,
// flushed to the device, every page read back as its source), permissions of the file it replaces,
// one rename, and the new file opened as the caller's open file. Until the rename nothing at the
// destination is touched; on any failure the temporary goes and the open file stays open.
#include "interface/filesave.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/tiff/oldjpegfileblocks.h"
#include "core/tiff/readtiffcode.h"
#include "core/tiff/tiffpagecheck.h"
#include "core/tiff/tiffpagetags.h"
#include "core/tiff/tiffstrip.h"
#include "core/tiff/writetiffcode.h"
#include "core/tiff/writetiffoption.h"
#include "core/tiff/writetiffstorage.h"
#include "framework/io/fileinputstorage.h"
#include "framework/manager/managerimpl.h"
#include "interface/openfile.h"
#include "interface/results.h"
#include "platform/mutex.h"
#include "platform/replacementfile.h"
#include "qvextension/tifffx/tifffxinfo.h"

namespace zot {

namespace {

// Column 0: a page's Orientation; columns 1 to 3: its Orientation after a clockwise turn by 90, 180 and
// 270 degrees. Each row is one cycle of the four turns.
constexpr uint32_t kOrientationAfterTurn[8][4] = {
    {1, 6, 3, 8}, {8, 1, 6, 3}, {3, 8, 1, 6}, {6, 3, 8, 1},
    {2, 7, 4, 5}, {7, 4, 5, 2}, {4, 5, 2, 7}, {5, 2, 7, 4},
};

// The size a saved file may reach: twice its source's, and 1 MiB more. A save writes what its source
// holds once (a block several places lead to is copied once), so a copy past this would repeat data the
// source shares between many places, and a small hostile file could fill any disk.
uint64_t copy_size_limit(int64_t source_size) {
  return 2 * static_cast<uint64_t>(std::max<int64_t>(source_size, 0)) + (uint64_t{1} << 20);
}

// What the save copies out of the request.
struct SaveInputs {
  uint32_t page_count = 0;
  char source[sizeof(CIVRequest::source_path)] = {};
  char destination[sizeof(CIVRequest::destination_path)] = {};
  // The rotations, copied: the caller's array may go as soon as the copy-in is done.
  uint32_t* rotations = nullptr;
  // An empty destination, or the source's own name: the open file is saved over itself.
  bool in_place = false;
};

// The pages with their new Orientations into `out`, each page's Orientation as written appended to
// `written`; false after a report, or with *result set for a failure that has a code of its own.
bool copy_pages(ZOT_Manager* m, ZOT_FileInputStorage* source, ZOT_WriteTIFFStorage* out, const SaveInputs& in,
                ZOT_TIFFFilePlaces* places, ZOT_Vector<uint32_t>* written, ZOTIFResult* result) {
  for (uint32_t page = 0; page < in.page_count; ++page) {
    source->to_begin();
    ZOT_TIFFFXInfo info(m);
    if (!info.load(source, page)) {
      *result = ZOTIF_UNKNOWN_FORMAT;
      return false;
    }
    info.share_file_places(places);
    // Each strip is built when it is written and let go after it.
    ZOT_StoredStrips* strips = ZOT_StoredStrips::create(m, source, &info);
    if (strips == nullptr) return false;
    ZOT_WriteTIFFCodeOption option(m, info);
    if (in.rotations != nullptr) {
      const uint32_t turned =
          rotated_orientation(static_cast<uint32_t>(info.orientation), in.rotations[page]);
      if (turned == 0) {
        strips->release();
        *result = ZOTIF_ERROR;
        return false;
      }
      option.orientation = static_cast<ZOT_TIFFAttributes::Orientation>(turned);
    }
    if (!written->push_back(static_cast<uint32_t>(option.orientation))) {
      strips->release();
      return false;
    }
    ZOT_Engine* writer = ZOT_WriteTIFFCode(m).engine(strips, out, &option);
    // The writer holds the strips now.
    strips->release();
    if (writer == nullptr) return false;
    while (writer->execute()) {
    }
    writer->release();
    if (!m->ok()) return false;
  }
  source->to_begin();
  return true;
}

// The written file, read back without decoding, holds the source's pages: as many as the source's chain
// holds, each written, each with the Orientation it was given and everything else as the source has it.
bool reads_back(ZOT_Manager* m, ZOT_FileInputStorage* source, const char* path,
                const ZOT_Vector<uint32_t>& orientations) {
  ZOT_FileInputStorage* copy = ZOT_FileInputStorage::create(m, path);
  if (copy == nullptr) return false;
  ZOT_TIFFPageCheck check(m);
  uint32_t pages = 0;
  bool same = check.same_page_count(source, copy, &pages) && pages == orientations.size();
  for (uint32_t page = 0; same && page < orientations.size(); ++page) {
    same = check.same_page(source, copy, page, orientations[page]);
  }
  copy->release();
  source->to_begin();
  return same && m->ok();
}

// Whether any strip a page is saved with cannot be read whole from the file: a count other than 0 whose
// data starts at or past the end of the file, or runs past it. For an old-style JPEG page that includes
// its interchange stream, which is read together with the strips, and there a strip or stream of no
// stated length is missing too when it starts at or past the end of the file (reading runs it on from
// its offset, and nothing is there). Any other strip of count 0 gives no length to fall short of.
ZOT_StripFault page_strip_fault(const ZOT_TIFFInfo& info, uint64_t file_size) {
  const auto& offsets = info.strip_offsets;
  const auto& counts = info.strip_byte_counts;
  uint64_t strips = std::min<uint64_t>(offsets.size(), counts.size());
  if (info.compression == ZOT_TIFFAttributes::compression_old_jpeg) {
    const auto missing = [file_size](uint64_t offset) { return offset >= file_size; };
    if (info.jpeg_interchange_format != 0 && missing(info.jpeg_interchange_format))
      return ZOT_StripFault::missing;
    for (uint64_t k = 0; k < strips; ++k) {
      if (missing(offsets[k])) return ZOT_StripFault::missing;
    }
    const ZOT_StripFault stream =
        tiff_strip_fault(info.jpeg_interchange_format, info.jpeg_interchange_format_length, file_size);
    if (stream != ZOT_StripFault::none) return stream;
  } else {
    // The strips the save copies; entries beyond them hold nothing of the page and are not saved.
    strips = std::min(strips, tiff_saved_strips(info));
  }
  for (uint64_t k = 0; k < strips; ++k) {
    const ZOT_StripFault fault = tiff_strip_fault(offsets[k], counts[k], file_size);
    if (fault != ZOT_StripFault::none) return fault;
  }
  return ZOT_StripFault::none;
}

// The bytes an uncompressed strip of `rows` rows of the page holds under its header `strip` (that of its
// plane). A chunky subsampled page's strips hold data units, not lines: a row of units for every v rows,
// each unit the Y samples of h x v pixels and one Cb and one Cr. The later planes of a planar subsampled
// page hold a line of chroma samples (the header's width) for every v rows.
uint64_t strip_bytes_of_rows(const ZOT_TIFFInfo& info, const ZOT_Header& strip, uint32_t plane,
                             uint64_t rows) {
  if (!info.is_subsampled()) return rows * strip.line_bytes();
  const uint64_t h = info.ycbcr_subsampling[0], v = info.ycbcr_subsampling[1];
  if (h == 0 || v == 0) return 0;
  if (info.planar_configuration == ZOT_TIFFAttributes::planar_planar)
    return (plane > 0 ? rows / v : rows) * strip.line_bytes();
  const uint64_t unit_samples = (info.image_width + h - 1) / h * (h * v + 2);
  return (unit_samples * strip.bits_per_sample() + 7) / 8 * ((rows + v - 1) / v);
}

// Whether an uncompressed strip holds fewer bytes than the rows the page takes from it: its count's
// bytes, or, for a count of 0 on a planar page (whose strips are read one by one), what reading takes
// of it: up to the page's next strip in the file, or the end of the file (of the planes the image reads: an
// extra-sample plane is copied as it lies). Reading the page fails there;
// and the save, which copies uncompressed strips as stored, would keep only the strips the page's layout
// names while the file's strips follow another layout.
bool strip_short_of_rows(ZOT_Manager* m, const ZOT_TIFFInfo& info, ZOT_InputStorage* source) {
  const bool raw = info.compression == ZOT_TIFFAttributes::compression_none ||
                   info.compression == ZOT_TIFFAttributes::compression_absent;
  if (!raw) return false;
  const uint32_t per_plane = tiff_strips_per_plane(info);
  const uint32_t planes = tiff_planes(info);
  const bool apart = info.planar_configuration == ZOT_TIFFAttributes::planar_planar;
  const uint32_t colour = info.photometric_interpretation == ZOT_TIFFAttributes::photometric_palette
                              ? 1u
                              : info.color_type()->channels();
  const uint32_t shown_planes = info.extra_samples.empty() ? planes : std::min(planes, colour);
  const auto& counts = info.strip_byte_counts;
  ZOT_Vector<unsigned int> sorted(m);
  if (apart && !tiff_sorted_offsets(info, sorted)) return false;
  ZOT_Header strip(m);
  for (uint32_t plane = 0; plane < planes; ++plane) {
    if (!tiff_strip_header(strip, info, static_cast<uint16_t>(plane))) return false;
    for (uint32_t k = 0; k < per_plane; ++k) {
      const uint64_t index = uint64_t{plane} * per_plane + k;
      if (index >= counts.size() || index >= info.strip_offsets.size()) return false;
      uint64_t offset = 0, held = counts[index];
      if (held == 0 && apart && plane < shown_planes) {
        tiff_strip_range(&offset, &held, info, info.strip_offsets[index], 0, source, &sorted);
      } else if (held == 0) {
        continue;
      }
      const uint64_t rows = tiff_strip_rows(info, static_cast<uint32_t>(index), per_plane);
      if (held < strip_bytes_of_rows(info, strip, plane, rows)) return true;
    }
  }
  return false;
}

// Whether a page is an old-style JPEG page whose data the save copies as the file stores it: a page of
// FillOrder 2 may be written with its bits turned round, by itself.
bool copied_as_stored_old_jpeg(const ZOT_TIFFInfo& info) {
  return info.compression == ZOT_TIFFAttributes::compression_old_jpeg &&
         info.fill_order != ZOT_TIFFAttributes::fill_order_lsb_first;
}

// The blocks of the file's old-style JPEG data, planned as the save looks at its pages, where more than
// one page holds such data copied as stored: each such page measured and its blocks entered (the first
// one when the second comes, so that a file of one such page is measured only when it is copied). A page
// writes the planned blocks up to its own in file order, so that a page whose strip lies in another
// page's stream, say, finds it after its own markers in the copy as in the source, and bytes pages share
// are written once, whole.
struct BlockPlan {
  BlockPlan(ZOT_Manager* m, ZOT_TIFFFilePlaces* places) : blocks(m), places(places) {}

  ZOT_OldJPEGFileBlocks blocks;
  ZOT_TIFFFilePlaces* places;
  uint32_t pages = 0;
  uint32_t first = 0;
};

// The page's blocks into the plan; false after a report.
bool enter_blocks(ZOT_Manager* m, ZOT_FileInputStorage* source, ZOT_TIFFInfo& info, BlockPlan* plan) {
  info.share_file_places(plan->places);
  const ZOT_OldJPEGPieces* pieces = tiff_old_jpeg_pieces(info, source);
  ZOT_OldJPEGBlocks blocks(m);
  return pieces != nullptr && tiff_old_jpeg_blocks(*pieces, blocks) && plan->blocks.add(blocks);
}

// Page `page`, loaded as `info`, entered into the plan where it is an old-style JPEG page copied as
// stored; false after a report.
bool plan_page(ZOT_Manager* m, ZOT_FileInputStorage* source, ZOT_TIFFInfo& info, uint32_t page,
               BlockPlan* plan) {
  if (!copied_as_stored_old_jpeg(info)) return true;
  if (plan->pages++ == 0) {
    plan->first = page;
    return true;
  }
  if (plan->pages == 2) {
    ZOT_TIFFFXInfo first(m);
    if (!source->to_begin() || !first.load(source, plan->first) || !enter_blocks(m, source, first, plan))
      return false;
  }
  return enter_blocks(m, source, info, plan);
}

// Whether the save can carry everything the page's tags lead to (reported where it cannot: a tag of a
// field type it does not know, data without lengths, child directories that lead back into themselves
// or are too many).
bool carries_tags(ZOT_Manager* m, const ZOT_TIFFInfo& info) {
  ZOT_TIFFPageTags tags(m);
  return tags.load(info) && tags.carriable();
}

// Why a strip the page is saved with cannot be read whole from the file `source`; null when every one
// can.
const char* damaged_strip_text(ZOT_Manager* m, const ZOT_TIFFInfo& info, ZOT_InputStorage* source) {
  switch (page_strip_fault(info, tiff_file_size(source))) {
    case ZOT_StripFault::missing:
      return "ZOTIFThreadFileSave() - a strip starts at or past the end of the file.";
    case ZOT_StripFault::cut_short:
      return "ZOTIFThreadFileSave() - a strip runs past the end of the file.";
    case ZOT_StripFault::none:
      break;
  }
  if (strip_short_of_rows(m, info, source))
    return "ZOTIFThreadFileSave() - an uncompressed strip holds fewer bytes than its rows.";
  return nullptr;
}

// Every page loads and every strip it is saved with can be read whole, before anything is written: a
// copy would turn a strip the file lacks into an empty one, and a page that does not render into one
// that does. ZOTIF_OK; 10 for a page that cannot be loaded or whose samples the library does not read
// (3 or 12 bits, say); 9 for a strip that is missing, cut short or (uncompressed) short of its rows, as
// the page's image answers for it, and for tags the save cannot carry.
ZOTIFResult unreadable_pages(ZOT_Manager* m, ZOT_FileInputStorage* source, uint32_t pages, BlockPlan* plan) {
  ZOTIFResult result = ZOTIF_OK;
  for (uint32_t page = 0; result == ZOTIF_OK && page < pages; ++page) {
    source->to_begin();
    ZOT_TIFFFXInfo info(m);
    if (!info.load(source, page)) {
      result = ZOTIF_UNKNOWN_FORMAT;
    } else if (!info.header()->is_valid()) {
      ZOT_REPORT(m, ZOT_StatusCode::error_unsupported,
                 "ZOTIFThreadFileSave() - a page of samples the library does not read.");
      result = ZOTIF_UNKNOWN_FORMAT;
    } else if (const char* damaged = damaged_strip_text(m, info, source); damaged != nullptr) {
      ZOT_REPORT(m, ZOT_StatusCode::error_corrupt_data, damaged);
      result = ZOTIF_DAMAGED_DATA;
    } else if (!carries_tags(m, info)) {
      result = page_failure_result(static_cast<uint32_t>(m->status().code().value()));
    } else if (!plan_page(m, source, info, page, plan)) {
      result = failure_result(static_cast<uint32_t>(m->status().code().value()));
    }
  }
  source->to_begin();
  if (plan->pages >= 2) plan->blocks.finish();
  return result;
}

// What the request may not ask: a page count other than the open file's, a save in place over a file
// that is not the open one, a read-only destination; a file whose first page no longer loads, one of
// more pages than the library handles, and pages that cannot be copied whole. ZOTIF_OK when none of
// these.
ZOTIFResult refusal(ZOT_Manager* m, ZOT_FileInputStorage* source, const SaveInputs& in,
                    const sys::ReplacementFile& replacement, BlockPlan* plan) {
  // The open found a first page: one that no longer loads was changed under the handle, and the save
  // answers as an open of the file as it now is would (10; 25 when memory ran out).
  bool beyond = false;
  const uint32_t pages = count_pages(source, m, &beyond);
  if (pages == 0) return page_load_result(status_word(m->status().code()));
  // A copy would lose the pages past the cap, whatever page count the caller gives.
  if (beyond) {
    ZOT_REPORT(m, ZOT_StatusCode::error_unsupported,
               "ZOTIFThreadFileSave() - the file holds more pages than the library handles.");
    return ZOTIF_UNKNOWN_FORMAT;
  }
  // Pages left out would be lost, and pages the file does not have cannot be written.
  if (in.page_count != pages) return ZOTIF_BAD_PARAMETER;
  // In place means the open file itself, recognised by its device and inode, whatever the spelling.
  sys::FileIdentity open_file;
  if (in.in_place && (!source->identity(&open_file) || !replacement.target_exists() ||
                      !(replacement.target_identity() == open_file))) {
    return ZOTIF_BAD_PARAMETER;
  }
  // A file that may not be written is not replaced, though its folder would allow it.
  if (replacement.target_read_only()) return ZOTIF_SHARING_VIOLATION;
  return unreadable_pages(m, source, pages, plan);
}

// Writes every page into the temporary, the old-style JPEG blocks as `plan` says; ZOTIF_OK or the
// failure's code.
ZOTIFResult write_pages(ZOT_Manager* manager, ZOT_FileInputStorage* source, const char* temp,
                        const SaveInputs& in, BlockPlan* plan, ZOT_Vector<uint32_t>* orientations) {
  ZOTIFResult result = ZOTIF_ERROR;
  bool written = false;
  ZOT_WriteTIFFStorage* out = ZOT_WriteTIFFStorage::create_on_file(manager, temp);
  if (out != nullptr) {
    out->limit_size(copy_size_limit(source->size()));
    out->plan_old_jpeg_blocks(&plan->blocks);
    written = copy_pages(manager, source, out, in, plan->places, orientations, &result);
    // A copy that outgrows its limit is refused as the damaged data that makes it.
    if (out->past_limit()) result = ZOTIF_DAMAGED_DATA;
  }
  if (out != nullptr) {
    // Releasing the storage completes the file; its reports land in the manager.
    written = out->release() && written && manager->ok();
  }
  source->to_begin();
  if (written) return ZOTIF_OK;
  // A write that failed (a full disk among them) answers as the library's status word maps.
  if (result == ZOTIF_ERROR) result = failure_result(static_cast<uint32_t>(manager->status().code().value()));
  return result;
}

ZOTIFResult save(ZOTIFThreadContext* context, const SaveInputs& in) {
  ZOT_DefaultManager own;
  ZOT_Manager& manager = save_hooks().manager != nullptr ? *save_hooks().manager : own;
  ZOT_FileInputStorage* source = open_context_storage(context, &manager);
  if (source == nullptr) return ZOTIF_ERROR;
  auto finish = [&manager](ZOTIFResult result) {
    manager.finish();
    return result;
  };

  sys::ReplacementFile replacement;
  int error = 0;
  if (!replacement.resolve(in.in_place ? in.source : in.destination, &error)) return finish(ZOTIF_ERROR);
  // Old-style JPEG strips of unknown length end before whatever any page of the file uses: the file is
  // walked for that once, for all its pages.
  ZOT_TIFFFilePlaces places(&manager);
  BlockPlan plan(&manager, &places);
  if (const ZOTIFResult refused = refusal(&manager, source, in, replacement, &plan); refused != ZOTIF_OK)
    return finish(refused);
  if (!replacement.create_temporary(&error)) {
    // A folder the caller may not write is write-protection as much as a read-only file.
    return finish(error == EACCES || error == EPERM || error == EROFS ? ZOTIF_SHARING_VIOLATION
                                                                      : ZOTIF_ERROR);
  }

  ZOT_Vector<uint32_t> orientations(&manager);
  if (const ZOTIFResult r =
          write_pages(&manager, source, replacement.temp_path(), in, &plan, &orientations);
      r != ZOTIF_OK) {
    return finish(r);
  }
  if (!replacement.copy_permissions(&error) || !replacement.sync(&error)) return finish(ZOTIF_ERROR);
  if (save_hooks().before_check != nullptr) save_hooks().before_check(replacement.temp_path());
  // A copy that does not read back as the source never replaces anything.
  if (save_hooks().check && !reads_back(&manager, source, replacement.temp_path(), orientations))
    return finish(ZOTIF_DAMAGED_DATA);
  if (!replacement.commit(&error)) {
    // A file another program holds so that it cannot be replaced is the one case with a code of its own.
    const bool in_use = error == EBUSY || error == ETXTBSY;
    return finish(in_use && replacement.target_exists() ? ZOTIF_SHARING_VIOLATION : ZOTIF_ERROR);
  }
  // The saved file, whatever its name, is now the open file.
  close_storage(source);
  if (!source->open(replacement.target_path())) return finish(ZOTIF_ERROR);
  source->stamp_access(static_cast<uint64_t>(std::clock()));
  // Its pages are found once, as at an open, so that no later request walks to its page.
  count_pages(source, &manager);
  return finish(ZOTIF_OK);
}

}  // namespace

SaveHooks& save_hooks() {
  static SaveHooks hooks;
  return hooks;
}

uint32_t rotated_orientation(uint32_t orientation, uint32_t rotation) {
  if (rotation % 90 != 0 || rotation > 270) return 0;
  for (uint32_t row = 0; row < 8; ++row) {
    if (kOrientationAfterTurn[row][0] == orientation) return kOrientationAfterTurn[row][rotation / 90];
  }
  return 0;
}

ZOTIFResult file_save(ZOTIFThreadContext* context) {
  CIVRequest* request = context->request;
  if (request == nullptr) return ZOTIF_ERROR;
  SaveInputs in;
  ZOT_DefaultManager manager;
  {
    std::lock_guard<sys::PlainMutex> lock(sys::interface_mutex());
    in.page_count = request->page_count;
    std::memcpy(in.source, request->source_path, sizeof in.source);
    std::memcpy(in.destination, request->destination_path, sizeof in.destination);
    if (request->rotations != nullptr && in.page_count > 0) {
      in.rotations = static_cast<uint32_t*>(manager.allocate(sizeof(uint32_t) * std::size_t{in.page_count}));
      if (in.rotations == nullptr) return ZOTIF_ERROR;
      std::memcpy(in.rotations, request->rotations, sizeof(uint32_t) * std::size_t{in.page_count});
    }
  }
  ZOTIFResult result = ZOTIF_BAD_PARAMETER;
  if (path_terminated(in.source) && path_terminated(in.destination)) {
    in.in_place = in.destination[0] == '\0' || std::strcmp(in.destination, in.source) == 0;
    result = save(context, in);
  }
  manager.deallocate(in.rotations);
  return result;
}

}  // namespace zot
