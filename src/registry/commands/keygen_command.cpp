/*
 * Creates the receipt signing key file and prints, in Polish, where it went, the public key text
 * and its fingerprint; a key that can't be created ends with commandFailed's status.
 */
#include "registry/commands/keygen_command.h"

#include "common/output.h"
#include "registry/commands/command_failure.h"
#include "registry/formats/receipt.h"
#include "registry/store/signing_key.h"

namespace checksum_submit {

int runKeygen(const KeygenSettings& settings) {
  const auto key = createSigningKey(settings.keyFile);
  if (!key.ok()) {
    return commandFailed(key.error());
  }
  writeOut("Zapisano klucz podpisu pokwitowań w " + settings.keyFile +
           " (tylko dla właściciela; serve --receipt-key)\n"
           "Klucz publiczny (do opublikowania na stronie konkursu): " +
           publicKeyText(key.value()) + "\nOdcisk klucza: " + publicKeyFingerprint(key.value()) +
           "\n");
  return 0;
}

}  // namespace checksum_submit
