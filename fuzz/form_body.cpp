// The form body of an online registration. A body that is read gives a lower-case
// checksum that checksumFormBody writes into a body read the same; and any text written
// by checksumFormBody is read back as the checksum it is, or not at all when it is none.

#include "common/checksum_text.h"
#include "common/protocol.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  const std::string_view text = inputText(data, size);
  if (const std::optional<std::string> checksum = checksumFromForm(text)) {
    require(normalizeChecksum(*checksum) == checksum, "the checksum comes back in lower case");
    require(checksumFromForm(checksumFormBody(*checksum)) == checksum,
            "a checksum written again reads back the same");
  }
  require(checksumFromForm(checksumFormBody(text)) == normalizeChecksum(text),
          "a written body holds exactly the checksum it was written for");
  return 0;
}
