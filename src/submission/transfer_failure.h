#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace checksum_submit {

// What curl left of a transfer that failed, and how far its answer had come.
struct TransferFailure {
  CURLcode code = CURLE_OK;
  std::string_view errorBuffer;  // CURLOPT_ERRORBUFFER's text; empty when curl wrote none
  std::string_view codeText;     // curl_easy_strerror(code)
  bool headComplete = false;     // the final answer's header fields had all arrived
};

// What the machine could spare right after a failure. curl gives several causes one code,
// or a shortage the code of whatever it was doing, so the machine itself is asked.
struct MachineProbes {
  // Fewer descriptors are free than a name look-up takes at once (a pair of sockets and a
  // file).
  bool descriptorsRunShort = false;
  // A block twice the size of the longest header line curl takes can be had.
  bool memoryToSpare = false;
};

// Probes the machine now, for describeTransferFailure.
MachineProbes probeMachine();

// The error text for `failure` in the client's words, cut of surrounding blanks: a named
// shortage or bound when `probes` show one behind curl's code, curl's own text otherwise.
std::string describeTransferFailure(const TransferFailure& failure, const MachineProbes& probes);

}  // namespace checksum_submit
