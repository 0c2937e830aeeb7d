/*
 * Builds the seal list of every registration in a store, and loads and parses a seal file read
 * with a size cap.
 */
#include "registry/commands/seal_files.h"

#include <cstdint>
#include <vector>

#include "common/file_source.h"

namespace checksum_submit {

namespace {

// A seal of ten million registrations is about 900 MB; a file beyond this is none.
constexpr std::int64_t maxSealSize = std::int64_t{2} * 1024 * 1024 * 1024;

}  // namespace

Expected<std::string> currentSealList(Store& store) {
  std::vector<SealRecord> records;
  // Each stored row contributes only its receipt time, channel and checksum; a failed scan returns
  // its error and no list.
  const auto count = store.forEach([&](const StoredRegistration& row) {
    records.push_back({row.receivedAt, row.channel, row.checksum});
  });
  if (!count.ok()) {
    return count.failure();
  }
  return sealList(std::move(records));
}

Expected<Seal> readSeal(const std::string& path) {
  auto file = RegularFile::open(path);
  if (!file.ok()) {
    return file.failure();
  }
  const auto bytes = file.value().readAll(maxSealSize);
  if (!bytes.ok()) {
    return bytes.failure();
  }
  auto seal = parseSeal(bytes.value());
  if (!seal.ok()) {
    // Parse errors get the path in front; open and read errors are returned as they come.
    return Failure{path + ": " + seal.error()};
  }
  return seal;
}

}  // namespace checksum_submit
