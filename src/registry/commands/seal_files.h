#pragma once

#include <string>

#include "registry/formats/seal.h"
#include "registry/store/store.h"
#include "util/expected.h"

namespace checksum_submit {

// The list of every registration `store` holds, as a seal lists them (sealList).
Expected<std::string> currentSealList(Store& store);

// The seal in the file at `path`; fails with "open path: ...", "path: ..." when it can't be
// read or is no seal.
Expected<Seal> readSeal(const std::string& path);

}  // namespace checksum_submit
