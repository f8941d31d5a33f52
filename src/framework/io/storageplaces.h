// Where the things a storage's data uses start (for a TIFF file: its directories, the values they store
// apart, its strips and streams), found once for the open file by its format and kept with a storage that
// outlives single requests, so that each request that needs them searches them instead of reading the
// whole file again. Forgotten when the file changes. Several requests on one storage may use them at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "platform/mutex.h"

namespace zot {

class ZOT_Manager;

class ZOT_StoragePlaces {
 public:
  // unknown: not found yet; held: found and kept; too_many: the data uses more places than are kept.
  enum class State { unknown, held, too_many };

  // Receives the places a finder meets, in any order and as often as met.
  class Sink {
   public:
    virtual ~Sink() = default;
    // False to stop the finder (too many places, or no memory).
    virtual bool note(uint32_t at) = 0;
  };
  // Goes over the data and hands every place it meets to a sink; the same places each time it runs.
  class Finder {
   public:
    virtual ~Finder() = default;
    // False after a report, or when the sink stopped it.
    virtual bool find(Sink& sink) = 0;
  };

  ZOT_StoragePlaces() = default;
  ZOT_StoragePlaces(const ZOT_StoragePlaces&) = delete;
  ZOT_StoragePlaces& operator=(const ZOT_StoragePlaces&) = delete;
  // The owner gives the memory back through forget() first: the places keep no manager of their own,
  // since the storage that holds them moves from one request's manager to the next.
  ~ZOT_StoragePlaces() = default;

  // Runs the finder unless the places are known: once to count them (keeping them as they come where
  // they are up to a million, which that one run then finds) and, for more up to `most`, once more to
  // keep them in memory of exactly their size. The state then; `unknown` after a report (no memory, or
  // the finder's own).
  State find_once(ZOT_Manager* manager, Finder& finder, std::size_t most);
  // The first place after `at`, or `end` when none comes before it; false unless the places are held.
  bool next_after(uint64_t at, uint64_t end, uint64_t* next);
  // The version of the file the places are of: another version than the last one noted forgets them.
  void note_version(ZOT_Manager* manager, const sys::FileVersion& version);
  // Forgets the places, giving their memory back through `manager`.
  void forget(ZOT_Manager* manager);
  // The places held (0 unless held).
  std::size_t size();

 private:
  void forget_locked(ZOT_Manager* manager);

  sys::PlainMutex mutex_;
  uint32_t* places_ = nullptr;  // ascending, each once
  std::size_t count_ = 0;
  State state_ = State::unknown;
  sys::FileVersion version_;
  bool has_version_ = false;
};

}  // namespace zot
