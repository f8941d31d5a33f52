// TEST-ONLY stand-ins for the library's memory storages, used until the real storages are merged:
// an input storage over a byte vector and an output storage that grows a byte vector. Both live on
// the test's stack and are never released through a manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/io/inputstorage.h"
#include "framework/io/outputstorage.h"

namespace zot::test {

class TestInputStorage final : public ZOT_InputStorage {
 public:
  TestInputStorage(ZOT_Manager* manager, std::vector<uint8_t> bytes)
      : ZOT_InputStorage(manager), bytes_(std::move(bytes)) {}

  bool close() override {
    closed_ = true;
    return true;
  }
  bool is_closed() const override { return closed_; }
  int get() override;
  int64_t read(void* data, int64_t n) override;
  int64_t position() override { return position_; }
  int64_t move(int64_t offset) override;
  int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
  bool to_begin() override {
    position_ = 0;
    return true;
  }
  bool to_end() override {
    position_ = size();
    return true;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
  bool closed_ = false;
};

class TestOutputStorage final : public ZOT_OutputStorage {
 public:
  explicit TestOutputStorage(ZOT_Manager* manager) : ZOT_OutputStorage(manager) {}

  bool close() override {
    closed_ = true;
    return true;
  }
  bool is_closed() const override { return closed_; }
  int put(int byte) override;
  int64_t write(const void* data, int64_t n) override;
  int64_t move_filling(int64_t n) override;
  ZOT_InputStorage* create_input() override { return nullptr; }
  int64_t move(int64_t offset) override;
  int64_t position() override { return position_; }
  int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
  bool to_begin() override {
    position_ = 0;
    return true;
  }
  bool to_end() override {
    position_ = size();
    return true;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
  bool closed_ = false;
};

// A whole file's bytes (empty when it cannot be read).
std::vector<uint8_t> read_file(const std::string& path);

}  // namespace zot::test
