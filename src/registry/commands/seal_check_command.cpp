/*
 * Reads a seal file and checks it with the key given on the command line, printing its entry
 * count, digest and that key's fingerprint when valid.
 */
#include "registry/commands/seal_check_command.h"

#include "common/output.h"
#include "registry/commands/command_failure.h"
#include "registry/commands/seal_files.h"
#include "registry/formats/receipt.h"
#include "registry/formats/seal.h"

namespace checksum_submit {

int runSealCheck(const SealCheckSettings& settings) {
  const auto seal = readSeal(settings.sealFile);
  if (!seal.ok()) {
    writeOut("Pieczęć NIEWAŻNA: " + seal.error() + "\n");
    return 1;
  }
  // An empty string means the seal holds; otherwise it is the reason, shown as given.
  const std::string problem = sealProblem(seal.value(), settings.publicKey);
  if (!problem.empty()) {
    writeOut("Pieczęć NIEWAŻNA: " + problem + "\n");
    return 1;
  }
  writeOut("Pieczęć ważna: zgłoszeń " + std::to_string(sealLineCount(seal.value().list)) +
           ", sha256 " + seal.value().digest + ", klucz " +
           publicKeyFingerprint(settings.publicKey) + "\n");
  return 0;
}

}  // namespace checksum_submit
