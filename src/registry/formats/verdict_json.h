#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry/formats/verdict.h"

namespace checksum_submit {

// The verdicts on all files as one JSON document for machines: the deadline, then each
// file's report and verdict on a line of its own; ends with a line end.
std::string verdictsJson(const std::vector<FileVerdict>& verdicts, std::int64_t deadline);

}  // namespace checksum_submit
