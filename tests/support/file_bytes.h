// Whole files as byte vectors, for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zot::test {

std::optional<std::vector<uint8_t>> read_file_bytes(const std::string& path);
bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Whether the file at `path` holds exactly `bytes`, read a piece at a time (files of many MiB are
// compared without a copy in memory).
bool file_holds(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace zot::test
