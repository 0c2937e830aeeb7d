/*
 * Builds the short Polish texts the registry sends back and the line it logs for each request: a
 * confirmation with the server's time and the checksum's start, a refusal body picked by HTTP
 * status, and the log line that requestLogLine assembles from time, client, status and checksum.
 */
#include "registry/http/answers.h"

#include "common/checksum_text.h"
#include "registry/formats/iso_time.h"

namespace checksum_submit {

std::string registeredText(std::int64_t receivedAt, std::string_view checksum) {
  return "Zarejestrowano " + formatUtcTime(receivedAt) + ", suma " + checksumPrefix(checksum);
}

// Any status not listed here, 500 for example, gets the generic server-error text.
std::string refusalText(int status) {
  switch (status) {
    case 400:
      return "Błędne zapytanie: oczekiwano jednego pola sha256 z 64 cyframi szesnastkowymi";
    case 403:
      return "Zgłoszenia ze stron WWW nie są przyjmowane; sumę wysyła program checksum-submit";
    case 404:
      return "Nie ma takiego adresu";
    case 405:
      return "Dozwolona jest tylko metoda POST";
    case 413:
      return "Zapytanie jest za duże";
    case 415:
      return "Oczekiwano formularza application/x-www-form-urlencoded";
    case 429:
      return "Za dużo zgłoszeń z tego adresu, spróbuj ponownie za chwilę";
    case 503:
      return "Nie udało się zapisać zgłoszenia, spróbuj ponownie";
    default:
      return "Błąd serwera";
  }
}

std::string ambiguousFramingText() {
  return "Błędne zapytanie: niejednoznaczna długość treści";
}

std::string requestLogLine(std::int64_t time, std::string_view client, int status,
                           std::string_view checksum) {
  // Only the first 16 characters of the checksum reach the log; an empty one is written as "-" so
  // the field is never blank.
  return formatIsoTime(time) + " " + std::string(client) + " " + std::to_string(status) + " " +
         (checksum.empty() ? std::string("-") : std::string(checksum.substr(0, 16))) + "\n";
}

}  // namespace checksum_submit
