#include "submission/transfer_failure.h"

#include <cerrno>
#include <cstdlib>

#include "common/file_source.h"
#include "common/file_system.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

bool memoryToSpare() {
  void* block = std::malloc(2 * CURL_MAX_HTTP_HEADER);
  if (block == nullptr) {
    return false;
  }
  static_cast<volatile char*>(block)[0] = 0;
  std::free(block);
  return true;
}

}  // namespace

MachineProbes probeMachine() {
  return {descriptorsRunShort(), memoryToSpare()};
}

// What each heuristic assumes of libcurl. Run here: Debian's 7.88.1 in its OpenSSL and
// GnuTLS flavours, by the end-to-end tests in test_hostile_answers.py (descriptors, header
// line, HTTP/2 header block). Every other release, down to the oldest accepted (7.61.0), is
// assumed, not run; where one behaves otherwise, its branch is not taken and curl's own
// text stands.
std::string describeTransferFailure(const TransferFailure& failure, const MachineProbes& probes) {
  // A descriptor shortage shows as whatever curl was doing when it struck: a certificate
  // that can't be checked (the trusted roots don't open), a host that can't be resolved, a
  // refused connection. The probe asks the system, so no release's code or wording is
  // assumed.
  if (probes.descriptorsRunShort) {
    return describeErrno(EMFILE);
  }
  // 7.88.1 ends a header line longer than CURL_MAX_HTTP_HEADER with CURLE_OUT_OF_MEMORY and
  // no text of its own, so nothing but the state of the memory tells it from a failed
  // allocation. Older releases are assumed to give the same code (their text, which may
  // name the bound, is not read); newer ones that give the bound a code of its own
  // (CURLE_TOO_LARGE) are assumed to leave their own text.
  if (failure.code == CURLE_OUT_OF_MEMORY && !failure.headComplete && probes.memoryToSpare) {
    return "server response header line exceeded " + std::to_string(CURL_MAX_HTTP_HEADER) +
           " bytes";
  }
  // 7.88.1 refuses an HTTP/2 header block larger than it holds in nghttp2's header
  // callback, which nghttp2 reports as a callback failure (-902), as it does a failed
  // allocation there; the text searched for is 7.88.1's. Releases that take such a block,
  // word the failure otherwise or call another nghttp2 function are assumed to leave their
  // own text.
  if (!failure.headComplete &&
      failure.errorBuffer.find("nghttp2_session_mem_recv() returned -902") !=
          std::string_view::npos &&
      probes.memoryToSpare) {
    return "server response header block too large (HTTP/2)";
  }
  const std::string_view text =
      failure.errorBuffer.empty() ? failure.codeText : failure.errorBuffer;
  return std::string(trimBlanks(text));
}

}  // namespace checksum_submit
