#pragma once

#include <string>

#include "registry/store/signing_key.h"

namespace checksum_submit {

// What `receipt` reads from its command line.
struct ReceiptSettings {
  std::string solution;  // a solution file or its checksum
  std::string receipt;   // the receipt's text, "Pokwitowanie: " before it allowed
  PublicKey publicKey{};
};

// Says whether the receipt is the contest's signature for the solution's checksum, and the
// time it names, in Polish and UTC. Exit status 0 when valid, 1 when not or when the
// solution file can't be read.
int runReceipt(const ReceiptSettings& settings);

}  // namespace checksum_submit
