// Memory storages for tests.
#include "support/memorystorage.h"

namespace zot::test {

// An empty vector asks for a block size of 1, so the size passed to create() is never 0.
MemoryInput::MemoryInput(ZOT_Manager* manager, const std::vector<uint8_t>& bytes) {
  // One block holds the whole file.
  ZOT_MemoryOutputStorage* writer =
      ZOT_MemoryOutputStorage::create(manager, bytes.empty() ? 1 : static_cast<int64_t>(bytes.size()));
  // input_ stays null, get() then returns null and the destructor releases nothing.
  if (writer == nullptr) return;
  writer->write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The input has to be made before the writer goes; from here on input_ is what the holder
  // releases.
  input_ = writer->create_input();
  writer->release();
}

MemoryInput::~MemoryInput() {
  if (input_ != nullptr) input_->release();
}

MemoryOutput::MemoryOutput(ZOT_Manager* manager) : output_(ZOT_MemoryOutputStorage::create(manager, 4096)) {}

MemoryOutput::~MemoryOutput() {
  if (output_ != nullptr) output_->release();
}

std::vector<uint8_t> MemoryOutput::bytes() const {
  ZOT_InputStorage* in = output_->create_input();
  std::vector<uint8_t> out(static_cast<std::size_t>(in->size()));
  in->read_at(0, out.data(), static_cast<int64_t>(out.size()));
  in->release();
  return out;
}

}  // namespace zot::test
