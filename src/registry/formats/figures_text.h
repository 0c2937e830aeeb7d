#pragma once

#include <string>

#include "registry/store/figures.h"

namespace checksum_submit {

// The figures for people, in lines like verify's: the time they were read, then indented
// lines with each channel's count, the distinct checksums, the first and last time
// received, the registrations of the last 60 s, with a deadline those in time and late, and
// the registrations of each minute. Safe for a terminal.
std::string statsText(const RegistryStats& stats);

}  // namespace checksum_submit
