// The check of a family of old-style JPEG files: their pages and their copies' pages against djpeg.
#include "oldjpegfamilies.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "session.h"
#include "shownroutes.h"
#include "support/file_bytes.h"
#include "support/rgbrenderings.h"
#include "support/tool.h"

namespace zot::test {

// Holds the files of a family, and the copies saved from them, to the images djpeg makes of the
// same streams. A row's file is written out and its pages compared route by route with djpeg's
// image and a twin page; then the file is saved at 0 and 90 and the copies' pages are compared
// with turned images. The source comes first because how its pages read decides what the copies'
// pages may answer. Faults gather in the returned string, while the tallies feed the printed
// summary and the test for a family with no page checked.
int level_of(const byte_vector& stream) {
  const auto frame = frame_of(stream);
  return frame && frame->components == 3 ? 3 : 1;
}

// djpeg exits with a status other than 0 for warnings as well as errors, so a stream that still
// gives an image can fail here. The file name is fixed, and each call overwrites the last stream.
bool djpeg_decodes_cleanly(const temp_dir& dir, const byte_vector& stream) {
  const std::string path = dir.file("clean-check.jpg");
  return write_file_bytes(path, stream) && run_tool({"djpeg", "-outfile", "/dev/null", path}) == 0;
}

bool have_libjpeg_tools() {
  return tool_available("cjpeg") && tool_available("djpeg");
}

bool full_layout_space() {
  const char* space = std::getenv("ZOT_LAYOUT_SPACE");
  return space != nullptr && std::string(space) == "full";
}

namespace {

// Pages right (every route as djpeg), refused (an answer other than 0 and no wrong image) and wrong (an
// image off djpeg).
struct Tally {
  int right = 0, refused = 0, wrong = 0;
  // A wrong image outweighs the rest, and a page that is neither wrong nor all right is refused:
  // one route right and another answering 9 counts as refused.
  void count(bool any_wrong, bool all_right) { (any_wrong ? wrong : all_right ? right : refused)++; }
  std::string line() const {
    return std::to_string(right) + " right, " + std::to_string(refused) + " refused, " +
           std::to_string(wrong) + " wrong";
  }
};

struct FamilyTally {
  Tally routes, copies;
  double largest_copy = 0;  // the largest copy as a share of its source
};

bool every_route_right(const std::vector<RouteCheck>& checks) {
  return std::all_of(checks.begin(), checks.end(), [](const RouteCheck& c) { return c.right(); });
}

// Only an answer of ZOTIF_OK with a differing image counts; a route that answers an error is left
// to the refused pages.
bool any_route_wrong(const std::vector<RouteCheck>& checks) {
  return std::any_of(checks.begin(), checks.end(),
                     [](const RouteCheck& c) { return c.answer == ZOTIF_OK && !c.right(); });
}

// The routes that answer neither as they must nor 9 where 9 is allowed.
std::string routes_not_allowed(const std::vector<RouteCheck>& checks, bool nine_allowed) {
  std::string routes;
  for (const RouteCheck& c : checks)
    if (!c.right() && !(nine_allowed && c.answer == ZOTIF_DAMAGED_DATA))
      routes += std::string(routes.empty() ? "" : ", ") + c.route;
  return routes;
}

// A copy holds the source's bytes once, and a little more for its directories.
bool within_copy_size(size_t copy, size_t source) {
  // The multiplication comes before the integer division, so the tenth is not lost: a source of
  // 1000 bytes allows 1100 + 2048 = 3148. For small files the fixed part is most of the allowance.
  return copy <= source * 11 / 10 + 2048;
}

// Keeps djpeg's image of a page beside its file as PPM when the tests' files are kept, so that other
// builds' images of the file can be held to it.
void keep_oracle(const std::string& path, const Samples& oracle) {
  if (!keep_test_files()) return;
  const std::string head =
      "P6\n" + std::to_string(oracle.width) + " " + std::to_string(oracle.height) + "\n255\n";
  byte_vector bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), oracle.bytes.begin(), oracle.bytes.end());
  write_file_bytes(path, bytes);
}

}  // namespace

const std::vector<PageImage>& OldJPEGFamilies::twin(const byte_vector& stream, uint32_t rotation) {
  // Unturned twins come from the oracles' own store; only turned ones are made and kept here.
  if (rotation == 0) return oracles_.whole(stream);
  // The key is the stream without the rotation, which holds as long as 90 is the one turn asked
  // for; another angle would get the images made for the first. Map entries stay in place on
  // insertion, so references returned earlier remain valid.
  if (auto found = turned_twins_.find(stream); found != turned_twins_.end()) return found->second;
  const SavedFile saved = save_file(old_style_jpeg_tiff(stream, old_jpeg_form::whole_stream), rotation);
  const std::string path = dir_.file("twin-turned.tif");
  const bool made = saved.result == ZOTIF_OK && saved.copy && write_file_bytes(path, *saved.copy);
  // A failed save or write is stored as an empty list, so it is not tried again for the same
  // stream.
  return turned_twins_[stream] = made ? shown_on_every_route(path) : std::vector<PageImage>{};
}

std::string OldJPEGFamilies::check(const std::string& family, const std::vector<FamilyRow>& rows,
                                   const CopyCheck& extra) {
  std::string wrong;
  FamilyTally tally;
  for (size_t r = 0; r < rows.size(); ++r) {
    const FamilyRow& row = rows[r];
    const std::string path = dir_.file(family + "-" + std::to_string(r) + ".tif");
    // A row that cannot be checked is a fault, not a skip. Turning away empty files here also
    // keeps the divisor of the size ratio below from being zero.
    if (row.file.empty() || row.pages.empty() || !write_file_bytes(path, row.file)) {
      wrong += row.name + ": no file made\n";
      continue;
    }
    std::string line = row.name, faults;
    // These point at what djpeg() returned and are read again in the copies' loop, so those
    // results must stay in place while later pages are decoded. Null marks a page djpeg could not
    // decode.
    std::vector<const Samples*> oracles(row.pages.size(), nullptr);
    // Stays false for a page without a djpeg image, so a failed save is not held against that
    // page.
    std::vector<bool> source_right(row.pages.size(), false);
    for (size_t q = 0; q < row.pages.size(); ++q) {
      const FamilyPage& page = row.pages[q];
      const std::string name = "page " + std::to_string(q + 1);
      const std::optional<Samples>& oracle = djpeg(page.source);
      if (!oracle) {
        faults += "  djpeg cannot decode " + name + "'s stream\n";
        continue;
      }
      oracles[q] = &*oracle;
      keep_oracle(path + "-p" + std::to_string(q + 1) + ".ppm", *oracle);
      const std::vector<RouteCheck> checks =
          checked_routes(shown_on_every_route(path, static_cast<uint32_t>(q + 1)), *oracle,
                         twin(page.twin.empty() ? page.source : page.twin, 0), page.level);
      tally.routes.count(any_route_wrong(checks), every_route_right(checks));
      source_right[q] = every_route_right(checks);
      line += "\n    " + name + ": " + describe(checks);
      // The tally above counts a 9 as refused even where it is allowed; only this list turns an
      // answer into a fault.
      const std::string off = routes_not_allowed(checks, page.must == PageMust::right_or_9);
      if (!off.empty())
        faults += "  " + name + " not as it must be on " + off + ": " + describe(checks) + "\n";
    }
    for (const uint32_t rotation : {0u, 90u}) {
      const std::string at = " at " + std::to_string(rotation);
      const SavedFile saved = save_file(row.file, rotation);
      const std::string copy = path + "-copy" + std::to_string(rotation) + ".tif";
      const bool copied = saved.result == ZOTIF_OK && saved.copy && write_file_bytes(copy, *saved.copy);
      line += "\n    copy" + at + ": save " + std::to_string(saved.result);
      if (copied) {
        const double ratio = static_cast<double>(saved.copy->size()) / static_cast<double>(row.file.size());
        tally.largest_copy = std::max(tally.largest_copy, ratio);
        char size[64];
        std::snprintf(size, sizeof size, ", %zu bytes of %zu (%.2fx)", saved.copy->size(), row.file.size(),
                      ratio);
        line += size;
        if (!within_copy_size(saved.copy->size(), row.file.size()))
          faults += "  the copy" + at + " holds " + std::to_string(saved.copy->size()) +
                    " bytes of a source of " + std::to_string(row.file.size()) + "\n";
      }
      for (size_t q = 0; q < row.pages.size(); ++q) {
        const std::string name = "page " + std::to_string(q + 1);
        if (!copied) {
          // With no copy to show, each page of the row counts as refused, never as wrong.
          tally.copies.count(false, false);
          if (source_right[q])
            faults += "  the save" + at + " answers " + std::to_string(saved.result) + " where " + name +
                      " reads right\n";
          continue;
        }
        // Nothing to compare with: the source's loop has already reported this page, and it enters
        // neither tally.
        if (oracles[q] == nullptr) continue;
        const FamilyPage& page = row.pages[q];
        // Both references are turned with the copy: at 90 a page of 64 by 48 is held to an image
        // of 48 by 64.
        const std::vector<RouteCheck> checks = checked_routes(
            shown_on_every_route(copy, static_cast<uint32_t>(q + 1)), turned(*oracles[q], rotation),
            twin(page.twin.empty() ? page.source : page.twin, rotation), page.level);
        const bool right = every_route_right(checks), off = any_route_wrong(checks);
        tally.copies.count(off, right);
        line += ", " + name + (right ? " right" : ": " + describe(checks));
        // A copy's page shows as its source's: where that reads right, the copy's does too; elsewhere it
        // answers 9 or shows right.
        const std::string not_allowed = routes_not_allowed(checks, !source_right[q]);
        if (!not_allowed.empty())
          faults += "  " + name + " of the copy" + at + " not as it must be on " + not_allowed + ": " +
                    describe(checks) + (source_right[q] ? " (the source's reads right)\n" : "\n");
      }
      // Runs once for each copy that was written, after its pages, so up to twice a row; the
      // default empty function tests false and is passed over.
      if (copied && extra) {
        const CopyFindings found = extra(r, path, rotation, copy);
        if (!found.note.empty()) line += "\n      " + found.note;
        faults += found.faults;
      }
    }
    std::printf("%s\n", line.c_str());
    if (!faults.empty()) wrong += row.name + "\n" + faults;
  }
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, "%.2f", tally.largest_copy);
  std::printf("== %s: %zu files; pages on every route: %s; copies' pages at 0 and 90: %s; largest copy %sx\n",
              family.c_str(), rows.size(), tally.routes.line().c_str(), tally.copies.line().c_str(), ratio);
  // Without this a family with no rows, or with no page djpeg could decode, could end with nothing
  // compared; the sum counts source pages only.
  if (tally.routes.right + tally.routes.refused + tally.routes.wrong == 0)
    wrong += family + ": no page checked\n";
  return wrong;
}

}  // namespace zot::test
