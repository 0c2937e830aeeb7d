// The SMS import. The rows do not depend on how the export arrives in pieces; every
// declaration taken has a lower-case checksum, a sender without blanks around it, a sender
// and a text no longer than an SMS allows and a time that can be true at the import's
// moment, one that formatIsoTime writes and parseIsoTime reads back; every row left out is named
// by a line of the export, in a reason of bounded length that is UTF-8. The input's first
// byte sets the length of the pieces.

#include "registry/formats/sms_export.h"
#include "property.h"
#include "registry/formats/iso_time.h"
#include "registry/formats/plausible_time.h"
#include "strict_utf8.h"

namespace checksum_submit {
namespace {

// A reason quotes at most 120 bytes of a field, escaped (at most four bytes for each), and
// says what is wrong in a few words.
constexpr std::size_t longestReason = 600;
// The import's own clock, fixed so that a run is repeatable: 2026-03-28T12:00:00Z.
constexpr std::int64_t importedAt = 1774699200;

struct Import {
  std::vector<SmsExportRow> rows;
  std::string failure;  // empty when the export was read to its end
};

Import importInPieces(std::string_view text, std::size_t pieceLength) {
  Import result;
  const TextPieces next = [&]() -> Expected<std::string_view> {
    const std::string_view piece = text.substr(0, pieceLength);
    text.remove_prefix(piece.size());
    return piece;
  };
  const auto read = readSmsExport(next, importedAt, [&](SmsExportRow&& row) -> Expected<void> {
    result.rows.push_back(std::move(row));
    return {};
  });
  if (!read.ok()) {
    result.failure = read.error();
  }
  return result;
}

bool sameRows(const std::vector<SmsExportRow>& a, const std::vector<SmsExportRow>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].index() != b[i].index()) {
      return false;
    }
    if (const auto* x = std::get_if<SmsRegistration>(&a[i])) {
      const auto& y = std::get<SmsRegistration>(b[i]);
      if (x->checksum != y.checksum || x->receivedAt != y.receivedAt ||
          x->declaredAt != y.declaredAt || x->sender != y.sender || x->text != y.text) {
        return false;
      }
    } else {
      const auto& x2 = std::get<RejectedRow>(a[i]);
      const auto& y2 = std::get<RejectedRow>(b[i]);
      if (x2.line != y2.line || x2.reason != y2.reason) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace
}  // namespace checksum_submit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  const auto input = piecedText(data, size);
  if (!input) {
    return 0;
  }
  const auto [pieceLength, text] = *input;
  const Import whole = importInPieces(text, std::string_view::npos);
  const Import pieces = importInPieces(text, pieceLength);
  require(whole.failure == pieces.failure && sameRows(whole.rows, pieces.rows),
          "the same rows however the export arrives");
  if (!whole.failure.empty()) {
    require(isWellFormedUtf8(whole.failure), "a failure is UTF-8");
    require(whole.failure.size() <= longestReason, "a failure is short");
  }
  const std::size_t lines = lineCount(text);
  std::size_t previous = 1;  // the header's line at least
  for (const SmsExportRow& row : whole.rows) {
    if (const auto* declaration = std::get_if<SmsRegistration>(&row)) {
      require(declaration->checksum.size() == 64 &&
                  declaration->checksum.find_first_not_of("0123456789abcdef") == std::string::npos,
              "a declaration's checksum is lower case");
      require(!declaration->sender.empty() && declaration->sender.front() != ' ' &&
                  declaration->sender.back() != ' ',
              "a sender is named, without blanks around it");
      // Bytes bound characters from above: at most four bytes each.
      require(declaration->sender.size() <= 4 * maxSmsPhoneNumber &&
                  declaration->text.size() <= 4 * maxSmsText,
              "a sender and a text fit an SMS");
      require(isPlausibleTime(declaration->receivedAt, importedAt),
              "a time received can be true at the import");
      require(
          parseIsoTime(formatIsoTime(declaration->receivedAt)).value() == declaration->receivedAt,
          "the time received is a time that reads back");
      continue;
    }
    const RejectedRow& rejected = std::get<RejectedRow>(row);
    require(rejected.line > previous && rejected.line <= lines,
            "a row left out is named by its line");
    previous = rejected.line;
    require(isWellFormedUtf8(rejected.reason), "a reason is UTF-8");
    require(rejected.reason.size() <= longestReason, "a reason is short");
  }
  return 0;
}
