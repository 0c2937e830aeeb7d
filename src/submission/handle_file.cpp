/*
 * Reports one file on standard output: checks its size against maxFileSize before and during the
 * read, then prints its SHA-256 in hex and a QR code of that text, and finally offers to send the
 * checksum online. Each failure prints its own message and returns, so later steps never run on a
 * partial file.
 */
#include "submission/handle_file.h"

#include <cstdio>

#include "common/file_source.h"
#include "common/output.h"
#include "common/sha256.h"
#include "console/prompt.h"
#include "settings.h"
#include "submission/online_submission.h"
#include "submission/qr_code.h"

namespace checksum_submit {

std::string sizeLimitMessage(std::int64_t size) {
  // Divided first, then multiplied: 200010 bytes show as 100.01, not 100.00.
  const double percent = static_cast<double>(size) / static_cast<double>(maxFileSize) * 100.0;
  char text[160];
  std::snprintf(text, sizeof text,
                "Przekroczono dozwolony rozmiar pliku: %lld/%lld bajtów (%.2f%%)\n",
                static_cast<long long>(size), static_cast<long long>(maxFileSize), percent);
  return text;
}

void handleFile(const std::string& fn) {
  // On screen before anything can fail or block, so the contestant sees which file it is.
  writeOut(fn + ": ");

  const Expected<std::int64_t> size = statSize(fn);
  if (!size.ok()) {
    writeOut("Błąd odczytu rozmiaru pliku: " + size.error() + "\n");
    return;
  }
  // The check is strict: a file of exactly maxFileSize bytes passes.
  if (size.value() > maxFileSize) {
    writeOut(sizeLimitMessage(size.value()));
    return;
  }

  // The read is capped at maxFileSize because the file can grow after statSize; truncated then
  // reports the number of bytes actually read.
  const Expected<FileContents> contents = readFile(fn, maxFileSize);
  if (!contents.ok()) {
    writeOut("Błąd odczytu pliku: " + contents.error() + "\n");
    return;
  }
  if (contents.value().truncated) {
    writeOut(sizeLimitMessage(static_cast<std::int64_t>(contents.value().bytes.size())));
    return;
  }

  const std::string checksum = sha256Hex(contents.value().bytes);
  writeOut(checksum + "\n");
  writeOut(getQRCode(checksum) + "\n");

  // Nothing is sent unless askQuestion returns true; otherwise only the checksum and QR code are
  // shown.
  if (askQuestion("Czy wysłać przez Internet? [t/N] > ")) {
    sendChecksumOverInternet(checksum);
  }
}

}  // namespace checksum_submit
