#pragma once

#include <string>

#include "util/expected.h"

namespace checksum_submit {

// The checksum that a command's FILE-OR-CHECKSUM names: 64 hexadecimal digits are the
// checksum itself (in lowercase), anything else a solution file whose SHA-256 it is. Fails
// with the file's error text ("open path: ...", "path: plik jest większy niż N B").
Expected<std::string> solutionChecksum(const std::string& fileOrChecksum);

// The SHA-256 of the solution file at `path`, in lowercase hexadecimal.
Expected<std::string> fileChecksum(const std::string& path);

}  // namespace checksum_submit
