#pragma once

#include <string>

#include "registry/store/signing_key.h"

namespace checksum_submit {

// What `seal-check` reads from its command line.
struct SealCheckSettings {
  std::string sealFile;
  PublicKey publicKey{};
};

// Says whether the seal file is the contest's signed list, unchanged, in Polish. Exit status
// 0 when valid, 1 when not or when the file can't be read.
int runSealCheck(const SealCheckSettings& settings);

}  // namespace checksum_submit
