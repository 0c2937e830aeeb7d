#include "registry/commands/solution_checksum.h"

#include <algorithm>
#include <cstdint>

#include "common/file_source.h"
#include "common/sha256.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

// Larger solution files are refused rather than read into memory: a file of this size is
// no longer what the registry's commands are for.
constexpr std::int64_t maxSolutionSize = 64 * 1024 * 1024;

}  // namespace

Expected<std::string> solutionChecksum(const std::string& fileOrChecksum) {
  if (fileOrChecksum.size() == 64 &&
      std::all_of(fileOrChecksum.begin(), fileOrChecksum.end(), isAsciiHexDigit)) {
    return toLowerAscii(fileOrChecksum);
  }
  return fileChecksum(fileOrChecksum);
}

Expected<std::string> fileChecksum(const std::string& path) {
  auto file = RegularFile::open(path);
  if (!file.ok()) {
    return file.failure();
  }
  const auto bytes = file.value().readAll(maxSolutionSize);
  if (!bytes.ok()) {
    return bytes.failure();
  }
  return sha256Hex(bytes.value());
}

}  // namespace checksum_submit
