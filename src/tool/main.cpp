#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/output.h"
#include "console/options.h"
#include "console/prompt.h"
#include "run.h"
#include "settings.h"
#include "submission/handle_file.h"
#include "submission/tls_environment.h"
#include "util/clock.h"
#include "util/decimal.h"

namespace checksum_submit {

namespace {

constexpr std::string_view confirmationQuestion =
    "Ta aplikacja służy do wysyłania rozwiązań rozwiązań na II etap 16. ZPX. "
    "Czy to poprawny konkurs? [t/N] > ";
constexpr std::string_view closingPrompt = "Aby zakończyć pracę programu naciśnij enter";
constexpr std::string_view outOfMemoryMessage = "Brak pamięci: cannot allocate memory\n";
// Shown in the usage line when the system gives the program no name at all.
constexpr std::string_view defaultProgramName = "checksum-submit";

// Unix time of 00:00:00 UTC on a "DD.MM.YYYY" day; nothing when the text is no such day.
std::optional<std::int64_t> parseDayStart(std::string_view text) {
  if (text.size() != 10 || text[2] != '.' || text[5] != '.') {
    return std::nullopt;
  }
  const auto day = parseDecimal(text.substr(0, 2));
  const auto month = parseDecimal(text.substr(3, 2));
  const auto year = parseDecimal(text.substr(6, 4));
  if (!day || !month || !year) {
    return std::nullopt;
  }
  return utcDayStart(static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day));
}

// True while the contest day has not begun, compared in whole seconds of UTC; a contest
// date that can't be read counts as still ahead.
bool checkDate() {
  const std::optional<std::int64_t> contest = parseDayStart(contestDate);
  if (!contest) {
    return true;
  }
  return *contest >= unixNow();
}

int run(int argc, char** argv) {
  // A contestant who closes the terminal or pipes the output into a pager that quits early
  // must not lose the rest of the run.
  keepRunningWithoutReader();
  // Before anything loads the TLS libraries, which would read them.
  forgetTlsLibraryVariables();

  if (!checkDate() && !askQuestion(confirmationQuestion)) {
    return 0;
  }

  const std::string programName = argc > 0 ? argv[0] : std::string(defaultProgramName);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine commandLine = parseCommandLine(programName, args);
  if (commandLine.exit) {
    writeErr(commandLine.errorText);
    return commandLine.exitStatus;
  }

  // A failed allocation is one more failure to report, never the end of the run: the
  // contestant still gets the closing prompt.
  try {
    if (commandLine.operands.empty()) {
      writeOut("Nie podano żadnego pliku\n");
    } else if (commandLine.operands.size() > 1) {
      writeOut("Podano więcej niż jeden plik\n");
    } else {
      handleFile(commandLine.operands.front());
    }
  } catch (const std::bad_alloc&) {
    writeOut(outOfMemoryMessage);
  }

  askQuestion(closingPrompt);
  return 0;
}

}  // namespace

// Even the start of the run may fail to get memory; it still ends with the closing prompt.
int runToTheEnd(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    writeOut(outOfMemoryMessage);
    askQuestion(closingPrompt);
    return 0;
  }
}

}  // namespace checksum_submit
