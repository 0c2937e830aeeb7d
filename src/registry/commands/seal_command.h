#pragma once

#include <string>

namespace checksum_submit {

// What `seal` reads from its command line.
struct SealSettings {
  std::string database;
  std::string keyFile;  // the receipt signing key (keygen)
  std::string output;   // the seal's new file
};

// Writes the seal of every registration in the database, signed with the key, to a new
// file (never overwritten), and prints its count, digest and the key's fingerprint. Exit
// status 0, or 1 when the key, the database or the file fails.
int runSeal(const SealSettings& settings);

}  // namespace checksum_submit
