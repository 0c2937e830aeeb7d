#include "submission/transfer_failure.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

constexpr std::string_view h2BlockRefused =
    "h2_process_pending_input: nghttp2_session_mem_recv() returned -902:The user callback "
    "function failed";
constexpr std::string_view longLine = "server response header line exceeded 102400 bytes";
constexpr std::string_view largeBlock = "server response header block too large (HTTP/2)";

TEST(DescribeTransferFailure, NamesTheShortageOrBoundBehindCurlsCode) {
  const MachineProbes plenty{false, true};
  const MachineProbes noMemory{false, false};
  const MachineProbes noDescriptors{true, true};
  const struct {
    CURLcode code;
    std::string_view buffer;
    bool headComplete;
    MachineProbes probes;
    std::string_view text;
  } cases[] = {
      // Without a shortage curl's own text stands, its error buffer before its code's text.
      {CURLE_COULDNT_CONNECT, "Failed to connect to h port 443: Connection refused", false, plenty,
       "Failed to connect to h port 443: Connection refused"},
      {CURLE_RECV_ERROR, " Connection reset by peer\n", true, plenty, "Connection reset by peer"},
      {CURLE_SEND_ERROR, "", false, plenty, "code text"},
      {CURLE_RECV_ERROR, "Too large response headers: 307200 > 307200", false, plenty,
       "Too large response headers: 307200 > 307200"},
      // A descriptor shortage, whatever curl called it.
      {CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem: unable to get local issuer", false,
       noDescriptors, "too many open files"},
      {CURLE_COULDNT_RESOLVE_HOST, "", true, noDescriptors, "too many open files"},
      {CURLE_OUT_OF_MEMORY, "", false, noDescriptors, "too many open files"},
      // Out of memory with memory to spare, before the head is complete: a line too long.
      {CURLE_OUT_OF_MEMORY, "", false, plenty, longLine},
      {CURLE_OUT_OF_MEMORY, "Rejected 102401 bytes header (max is 102400)!", false, plenty,
       longLine},
      {CURLE_OUT_OF_MEMORY, "", false, noMemory, "code text"},
      {CURLE_OUT_OF_MEMORY, "", true, plenty, "code text"},
      {CURLE_OUT_OF_MEMORY, "out of memory", true, plenty, "out of memory"},
      // nghttp2's callback failure in the head, with memory to spare: a block too large.
      {CURLE_HTTP2, h2BlockRefused, false, plenty, largeBlock},
      {CURLE_RECV_ERROR, h2BlockRefused, false, plenty, largeBlock},
      {CURLE_HTTP2, h2BlockRefused, false, noMemory, h2BlockRefused},
      {CURLE_HTTP2, h2BlockRefused, true, plenty, h2BlockRefused},
      {CURLE_HTTP2, "h2_process_pending_input: nghttp2_session_mem_recv() returned -903:x", false,
       plenty, "h2_process_pending_input: nghttp2_session_mem_recv() returned -903:x"},
  };
  for (const auto& c : cases) {
    const TransferFailure failure{c.code, c.buffer, "code text", c.headComplete};
    EXPECT_EQ(describeTransferFailure(failure, c.probes), c.text)
        << c.code << " " << c.buffer << " " << c.headComplete << " " << c.probes.descriptorsRunShort
        << c.probes.memoryToSpare;
  }
}

}  // namespace
}  // namespace checksum_submit
