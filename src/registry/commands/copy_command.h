#pragma once

#include <string>

namespace checksum_submit {

// What `copy` reads from its command line: two databases, each as --db takes it.
struct CopySettings {
  std::string from;
  std::string to;
};

// Adds to the destination (created when missing) every registration of the source it lacks,
// in short transactions: an SMS declaration unless one like it is there, and of HTTPS
// registrations alike as many as the source has beyond the destination's. Run again, it
// adds nothing; after a failure, the rest. Exit status 0 when all are there; 1 otherwise.
int runCopy(const CopySettings& settings);

}  // namespace checksum_submit
