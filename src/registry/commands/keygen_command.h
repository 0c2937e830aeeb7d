#pragma once

#include <string>

namespace checksum_submit {

// What `keygen` reads from its command line.
struct KeygenSettings {
  std::string keyFile;
};

// Writes a new receipt signing key to the key file (created 0600, never overwritten) and
// prints its public key and fingerprint for the contest's page. Exit status 0, or 1 when
// the file can't be made.
int runKeygen(const KeygenSettings& settings);

}  // namespace checksum_submit
