#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "registry/store/signing_key.h"

namespace checksum_submit {

// What `verify` reads from its command line.
struct VerifySettings {
  std::string database;
  std::int64_t deadline = 0;  // Unix time
  std::vector<std::string> solutions;
  bool json = false;
  // Receipts contestants presented: a file of lines "FILE-OR-CHECKSUM RECEIPT", each judged
  // like a solution, checked against the contest's public key; empty: none.
  std::string receipts;
  std::optional<PublicKey> publicKey;
  // A published seal to compare the database with instead; empty: none.
  std::string seal;
};

// Reports each solution's registrations and verdict. Exit status 0 when every file was
// registered in time, 1 otherwise (a receipt whose registration is missing included) (a file or the
// database that can't be read included). With a seal, reports instead every registration
// changed, added or missing since it was sealed: exit status 0 when there is none.
int runVerify(const VerifySettings& settings);

}  // namespace checksum_submit
