#pragma once

#include <string>

#include "registry/store/figures.h"

namespace checksum_submit {

// Hex digits of a checksum that the status shows: enough to tell registrations apart, short
// enough for a line of the page.
inline constexpr std::size_t shownChecksumDigits = 16;

// The figures as a JSON object on one line, without its line end: "taken_at", "https",
// "sms", "total", "distinct_checksums", "first_received_at" and "last_received_at" (null
// while empty), "last_minute" (the registrations of the 60 s up to "taken_at"),
// "per_minute", an array of {"minute", "count"}, oldest first, and, with a deadline,
// "deadline": {"at", "in_time", "late"}, each of the two {"https", "sms", "total"}. Times
// are ISO 8601 UTC, as export writes them.
std::string statsJson(const RegistryStats& stats);

// The figures and the latest registrations for the status page: statsJson with "latest",
// an array of {"channel", "received_at", "sha256_start", then "client" or "sender"}, newest
// first, and "seal", the latest seal written ({"sealed_at", "registrations", "sha256"}) or
// null; one line, with its line end. The sender and the client are given as a screen
// shows them (terminalSafeText, within a line), so that the page never applies what they
// hold, and cut after 64 characters with "…", so that any of them fits a row.
std::string statusJson(const RegistryStats& stats);

}  // namespace checksum_submit
