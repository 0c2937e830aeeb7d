/*
 * Checks a presented receipt against the contest's public key for one solution's checksum and
 * reports the verdict in Polish.
 */
#include "registry/commands/receipt_command.h"

#include "common/output.h"
#include "registry/commands/command_failure.h"
#include "registry/commands/solution_checksum.h"
#include "registry/formats/iso_time.h"
#include "registry/formats/receipt.h"

namespace checksum_submit {

int runReceipt(const ReceiptSettings& settings) {
  const auto checksum = solutionChecksum(settings.solution);
  if (!checksum.ok()) {
    return commandFailed(checksum.error());
  }
  const std::string text = receiptTextOf(settings.receipt);
  const std::string fingerprint = publicKeyFingerprint(settings.publicKey);
  // The shape is tested before the signature so that text which is no receipt at all gets its own
  // message, naming the expected length.
  if (!parseReceipt(text)) {
    writeOut("Pokwitowanie NIEWAŻNE: to nie jest tekst pokwitowania (" +
             std::to_string(receiptTextLength) + " znaki base64url)\n");
    return 1;
  }
  // Empty unless the signature is this key's for this checksum; when it is, it yields the
  // registration time the receipt carries.
  const auto receivedAt = checkReceipt(settings.publicKey, checksum.value(), text);
  if (!receivedAt) {
    writeOut("Pokwitowanie NIEWAŻNE: nie jest podpisem klucza " + fingerprint + " dla sumy " +
             checksum.value() + " (inna suma, inny czas albo inny konkurs)\n");
    return 1;
  }
  writeOut("Pokwitowanie ważne: suma " + checksum.value() + " zarejestrowana " +
           formatWarsawTime(*receivedAt) + " (" + formatUtcTime(*receivedAt) + "), klucz " +
           fingerprint + "\n");
  return 0;
}

}  // namespace checksum_submit
