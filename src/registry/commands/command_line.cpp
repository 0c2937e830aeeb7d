/*
 * Turns argv into one RegistryCommand for checksum-registry, or an exit status when the line is
 * refused. Each subcommand has an Options struct that CLI11 fills in while parsing: the add
 * functions bind its fields by reference and keep the subcommand pointer, so they must all run
 * before app.parse, and the Options must still exist then. After parsing, the one subcommand that
 * reports parsed() has its Settings function check the values together and convert them: deadlines
 * to Unix time, keys and addresses parsed. Help, CLI11 errors and those checks all end in
 * exitStatus rather than in exceptions.
 */
#include "registry/commands/command_line.h"

#include <CLI/CLI.hpp>

#include <sstream>

#include "common/output.h"
#include "registry/formats/iso_time.h"
#include "registry/formats/receipt.h"
#include "registry/http/status_listener.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

// A relative file name, the default of every subcommand that takes --db; copy, whose two databases
// are both required options, has none.
constexpr const char* defaultDatabase = "registry.sqlite";
// Loopback only: without --listen, serve takes no connections from other machines.
constexpr const char* defaultListen = "127.0.0.1:8080";
// Exit status of a refused command line, kept apart from the 1 a command returns when it fails at
// its work.
constexpr int usageError = 2;

// A command's settings, or the text of the usage error that its options make.
using CommandSettings = Expected<RegistryCommand>;

// Each command's options as CLI11 fills them in, with the subcommand that holds them; read
// into the command's settings once the line is parsed.
struct ServeOptions {
  // Set by the add function; parseRegistryCommandLine asks its parsed() which Settings function to
  // run.
  CLI::App* command = nullptr;
  std::string database = defaultDatabase;
  std::string listen = defaultListen;
  std::vector<std::string> proxies;
  // Default per-minute limit for one address, held within 1 to 1000000 by the check in addServe.
  int rate = 600;
  std::string statusListen;
  // The option itself, so optionalDeadline can tell an absent --deadline from one given: the
  // string alone can't, since it may be given empty.
  const CLI::Option* deadlineOption = nullptr;
  std::string deadline;
  std::vector<std::string> statusNames;
  bool statusRemote = false;
  std::string receiptKey;
  bool allowSingleDatabase = false;
};

struct ImportSmsOptions {
  CLI::App* command = nullptr;
  std::string database = defaultDatabase;
  std::string exportPath;
  bool skipInvalid = false;
};

struct VerifyOptions {
  CLI::App* command = nullptr;
  std::string database = defaultDatabase;
  // Empty counts as not given: verifySettings tests these strings with empty(), so --deadline ""
  // is treated like no --deadline at all.
  std::string deadline;
  bool json = false;
  // Positional, any number; in deadline mode at least one of these or receipts must be given.
  std::vector<std::string> solutions;
  std::string receipts;
  std::string publicKey;
  std::string seal;
};

struct SealOptions {
  CLI::App* command = nullptr;
  std::string database = defaultDatabase;
  std::string keyFile;
  std::string output;
};

struct SealCheckOptions {
  CLI::App* command = nullptr;
  std::string sealFile;
  std::string publicKey;
};

struct KeygenOptions {
  CLI::App* command = nullptr;
  std::string keyFile;
};

struct ReceiptOptions {
  CLI::App* command = nullptr;
  std::string solution;
  std::string receipt;
  std::string publicKey;
};

struct ExportOptions {
  CLI::App* command = nullptr;
  std::string database = defaultDatabase;
  // Only csv or json reach exportSettings: IsMember refuses anything else during parsing.
  std::string format = "csv";
};

struct BackupOptions {
  CLI::App* command = nullptr;
  std::string database = defaultDatabase;
  std::string destination;
};

// No defaults: both are required, so CLI11 refuses a copy missing either.
struct CopyOptions {
  CLI::App* command = nullptr;
  std::string from;
  std::string to;
};

struct StatsOptions {
  CLI::App* command = nullptr;
  std::string database = defaultDatabase;
  bool json = false;
  const CLI::Option* deadlineOption = nullptr;
  std::string deadline;
};

// capture_default_str lets --help show the default database name.
void addDatabaseOption(CLI::App& command, std::string& database) {
  command
      .add_option("--db", database,
                  "Plik bazy SQLite albo baza PostgreSQL: postgresql://UŻYTKOWNIK@HOST/BAZA "
                  "(hasło w pliku passfile, nie w adresie)")
      ->capture_default_str();
}

// The key of a --public-key's `text`, or the usage error.
Expected<PublicKey> publicKeyOption(const std::string& text) {
  const auto key = parsePublicKey(trimBlanks(text));
  // parsePublicKey gives nothing for any text that is not a key; the message names the expected
  // form rather than a parser's reason.
  if (!key) {
    return Failure{
        "--public-key: to nie jest klucz publiczny (44 znaki base64, "
        "jak wypisuje checksum-registry keygen)"};
  }
  return *key;
}

// The Unix time of a --deadline's `text`, or the usage error.
Expected<std::int64_t> deadlineTime(const std::string& text) {
  auto time = parseIsoTime(text);
  if (!time.ok()) {
    // The parser's own reason, prefixed so the user sees which option it concerns.
    return Failure{"--deadline: " + time.error()};
  }
  return time.value();
}

// The Unix time of an optional --deadline, nothing when it was not given, or the usage error.
Expected<std::optional<std::int64_t>> optionalDeadline(const CLI::Option& option,
                                                       const std::string& text) {
  // count() is how often --deadline appeared: 0 gives an empty optional, not a failure, while any
  // appearance, even with empty text, must parse.
  if (option.count() == 0) {
    return std::optional<std::int64_t>();
  }
  auto time = deadlineTime(text);
  if (!time.ok()) {
    return time.failure();
  }
  return std::optional<std::int64_t>(time.value());
}

// Binds ServeOptions' fields by reference, so CLI11 writes the values there during app.parse.
void addServe(CLI::App& app, ServeOptions& options) {
  CLI::App* serve = app.add_subcommand("serve", "Przyjmuje zgłoszenia: POST /api/v1/checksum");
  addDatabaseOption(*serve, options.database);
  serve
      ->add_option("--listen", options.listen,
                   "Adres HOST:PORT (numeryczny; port 0: wybiera system)")
      ->capture_default_str();
  // A vector binding makes the option repeatable, each occurrence appended in order.
  serve->add_option("--trusted-proxy", options.proxies,
                    "Adres pośrednika, któremu wierzy się w X-Forwarded-For (można powtarzać)");
  // CLI::Range rejects values outside 1 to 1000000 during parsing, so serveSettings never sees a
  // rate of 0 or below.
  serve->add_option("--rate", options.rate, "Zgłoszeń na minutę z jednego adresu")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  serve->add_option("--status-listen", options.statusListen,
                    "Strona stanu dla jury: PORT (na 127.0.0.1) albo HOST:PORT");
  options.deadlineOption = serve->add_option(
      "--deadline", options.deadline,
      "Termin dla strony stanu, np. 2026-03-28T12:00:00Z: ile zostało, ile zgłoszeń "
      "w terminie i po nim");
  serve->add_option("--status-host", options.statusNames,
                    "Nazwa, pod którą jury otwiera stronę stanu, oprócz jej adresu i localhost "
                    "(można powtarzać)");
  // A flag: present means true; it only relaxes the loopback check in takeStatusListen.
  serve->add_flag("--status-remote", options.statusRemote,
                  "Pozwala na adres strony stanu spoza pętli zwrotnej (127.0.0.0/8, ::1)");
  serve->add_option("--receipt-key", options.receiptKey,
                    "Plik klucza podpisu (keygen): każda odpowiedź 200 niesie pokwitowanie");
  serve->add_flag("--allow-single-database", options.allowSingleDatabase,
                  "PostgreSQL: pozwala na serwer bez synchronicznego serwera zapasowego "
                  "(jego awaria może zgubić przyjęte zgłoszenia)");
  options.command = serve;
}

// The status page's address from --status-listen, with the deadline it shows.
Expected<void> takeStatusListen(const ServeOptions& options, ServeSettings& settings) {
  // No --status-listen means no status page; only a deadline given without it is then an error.
  if (options.statusListen.empty()) {
    // settings.deadline is read here, so serveSettings must fill it before calling this.
    if (settings.deadline) {
      // Only the page shows it: a deadline given without the page would be ignored unseen.
      return Failure{"--deadline: termin pokazuje strona stanu, podaj też --status-listen"};
    }
    return {};
  }
  auto status = parseStatusListenAddress(options.statusListen);
  if (!status.ok()) {
    return Failure{"--status-listen: " + status.error()};
  }
  // The page shows contestants' addresses and numbers: reachable from other machines only
  // when the organiser says so, not by a slip of the address.
  if (!isLoopback(status.value()) && !options.statusRemote) {
    return Failure{"--status-listen: " + options.statusListen +
                   " to adres spoza pętli zwrotnej; bezpieczniej przez tunel SSH "
                   "(ssh -L), a wprost tylko z --status-remote"};
  }
  // Only an address that passed both checks is stored.
  settings.statusListen = status.value();
  return {};
}

// Checks run in a fixed order, deadline, --listen, each --trusted-proxy, then the status page, and
// the first failure is the one reported: with a bad deadline and a bad --listen, only the
// deadline's error shows.
CommandSettings serveSettings(const ServeOptions& options) {
  const auto deadline = optionalDeadline(*options.deadlineOption, options.deadline);
  if (!deadline.ok()) {
    return deadline.failure();
  }
  auto address = parseListenAddress(options.listen);
  if (!address.ok()) {
    return Failure{"--listen: " + address.error()};
  }
  // Positional initialisation, so the order must follow ServeSettings' members; the proxy loop and
  // takeStatusListen add to settings afterwards.
  ServeSettings settings{options.database,    address.value(),    {},
                         options.rate,        std::nullopt,       deadline.value(),
                         options.statusNames, options.receiptKey, options.allowSingleDatabase};
  for (const std::string& proxy : options.proxies) {
    // Each proxy is stored in canonicalIp's form; the first that isn't an IP address fails the
    // whole command, quoted so that an empty one shows as "".
    auto canonical = canonicalIp(proxy);
    if (!canonical) {
      return Failure{"--trusted-proxy: \"" + proxy + "\" nie jest adresem IP"};
    }
    settings.trustedProxies.push_back(*canonical);
  }
  // Last, because it needs settings.deadline set above.
  if (auto status = takeStatusListen(options, settings); !status.ok()) {
    return status.failure();
  }
  return RegistryCommand(std::move(settings));
}

void addImportSms(CLI::App& app, ImportSmsOptions& options) {
  CLI::App* import = app.add_subcommand("import-sms", "Wczytuje eksport SMS (CSV) z bramki");
  addDatabaseOption(*import, options.database);
  import->add_flag("--skip-invalid", options.skipInvalid,
                   "Pomija błędne wiersze zamiast przerywać");
  import->add_option("export", options.exportPath, "Plik CSV: received_at,sender,text")->required();
  options.command = import;
}

CommandSettings importSmsSettings(const ImportSmsOptions& options) {
  return RegistryCommand(
      ImportSmsSettings{options.database, options.exportPath, options.skipInvalid});
}

void addVerify(CLI::App& app, VerifyOptions& options) {
  CLI::App* verify = app.add_subcommand("verify", "Sprawdza, czy pliki zgłoszono w terminie");
  addDatabaseOption(*verify, options.database);
  verify->add_option("--deadline", options.deadline, "Termin, np. 2026-03-28T12:00:00Z");
  verify->add_flag("--json", options.json, "Wynik w JSON");
  verify->add_option("--receipts", options.receipts,
                     "Pokwitowania od zawodników: plik wierszy \"PLIK-ALBO-SUMA POKWITOWANIE\"");
  verify->add_option("--public-key", options.publicKey,
                     "Klucz publiczny konkursu (keygen), do sprawdzania pokwitowań");
  verify->add_option(
      "--seal", options.seal,
      "Opublikowana pieczęć (seal): co w bazie zmieniono, dodano i usunięto od niej");
  // Not required: verifySettings decides, since seal mode takes no files and receipts may stand in
  // for them.
  verify->add_option("solution", options.solutions, "Pliki rozwiązań");
  options.command = verify;
}

// Two exclusive modes: with --seal, a comparison against a published seal that takes no other
// verdict options; without it, verdicts against a deadline for files or receipts.
CommandSettings verifySettings(const VerifyOptions& options) {
  if (!options.seal.empty()) {
    // Another question than the verdicts': given together, one answer would hide the other.
    if (!options.deadline.empty() || !options.solutions.empty() || !options.receipts.empty() ||
        !options.publicKey.empty()) {
      return Failure{
          "--seal: porównanie z pieczęcią idzie osobno, bez --deadline, "
          "plików rozwiązań i --receipts"};
    }
    // Only database and seal are set; the other members keep their defaults.
    VerifySettings settings;
    settings.database = options.database;
    settings.seal = options.seal;
    return RegistryCommand(std::move(settings));
  }
  // Tested before parsing, so a missing deadline is reported as missing rather than as a bad time.
  if (options.deadline.empty()) {
    return Failure{"verify: podaj --deadline (albo --seal)"};
  }
  const auto deadline = deadlineTime(options.deadline);
  if (!deadline.ok()) {
    return deadline.failure();
  }
  // Example: verify --deadline T with no files and no --receipts is refused here, having nothing
  // to judge.
  if (options.solutions.empty() && options.receipts.empty()) {
    return Failure{"verify: podaj pliki rozwiązań albo --receipts"};
  }
  // Positional, in VerifySettings' member order; settings.publicKey is set below only when
  // receipts are given.
  VerifySettings settings{options.database,
                          deadline.value(),
                          options.solutions,
                          options.json,
                          options.receipts,
                          std::nullopt,
                          ""};
  // Tested before the reverse case, so each of the two lone options gets its own message.
  if (options.receipts.empty() && !options.publicKey.empty()) {
    // It checks receipts only: given alone it would seem to check something else.
    return Failure{"--public-key: klucz sprawdza pokwitowania, podaj też --receipts"};
  }
  if (!options.receipts.empty()) {
    if (options.publicKey.empty()) {
      return Failure{"--receipts: pokwitowania sprawdza klucz publiczny, podaj też --public-key"};
    }
    // A key that won't parse is a usage error, exit status 2, not a failure of the command.
    const auto key = publicKeyOption(options.publicKey);
    if (!key.ok()) {
      return key.failure();
    }
    settings.publicKey = key.value();
  }
  return RegistryCommand(std::move(settings));
}

void addKeygen(CLI::App& app, KeygenOptions& options) {
  CLI::App* keygen = app.add_subcommand(
      "keygen", "Tworzy klucz podpisu pokwitowań i wypisuje jego klucz publiczny");
  keygen->add_option("key-file", options.keyFile, "Nowy plik klucza (powstaje z prawami 0600)")
      ->required();
  options.command = keygen;
}

CommandSettings keygenSettings(const KeygenOptions& options) {
  return RegistryCommand(KeygenSettings{options.keyFile});
}

void addReceipt(CLI::App& app, ReceiptOptions& options) {
  CLI::App* receipt = app.add_subcommand(
      "receipt", "Sprawdza pokwitowanie: czy konkurs podpisał tę sumę i kiedy ją przyjął");
  receipt
      ->add_option("solution", options.solution,
                   "Plik rozwiązania albo jego suma SHA-256 (64 cyfry szesnastkowe)")
      ->required();
  receipt->add_option("receipt", options.receipt, "Tekst pokwitowania")->required();
  // required(): CLI11 refuses receipt without --public-key, so publicKeyOption only ever sees
  // given text.
  receipt->add_option("--public-key", options.publicKey, "Klucz publiczny konkursu (keygen)")
      ->required();
  options.command = receipt;
}

CommandSettings receiptSettings(const ReceiptOptions& options) {
  const auto key = publicKeyOption(options.publicKey);
  if (!key.ok()) {
    return key.failure();
  }
  return RegistryCommand(ReceiptSettings{options.solution, options.receipt, key.value()});
}

void addSeal(CLI::App& app, SealOptions& options) {
  CLI::App* seal = app.add_subcommand(
      "seal", "Zapisuje podpisaną listę wszystkich zgłoszeń (czas, kanał, suma) do opublikowania");
  addDatabaseOption(*seal, options.database);
  // The key file is required but passed on as a path; nothing reads it at parse time.
  seal->add_option("--receipt-key", options.keyFile, "Plik klucza podpisu (keygen)")->required();
  seal->add_option("output", options.output, "Nowy plik pieczęci")->required();
  options.command = seal;
}

CommandSettings sealSettings(const SealOptions& options) {
  return RegistryCommand(SealSettings{options.database, options.keyFile, options.output});
}

void addSealCheck(CLI::App& app, SealCheckOptions& options) {
  CLI::App* check = app.add_subcommand(
      "seal-check", "Sprawdza pieczęć: czy to niezmieniona lista podpisana przez konkurs");
  check->add_option("seal", options.sealFile, "Plik pieczęci")->required();
  check->add_option("--public-key", options.publicKey, "Klucz publiczny konkursu (keygen)")
      ->required();
  options.command = check;
}

// As for receipt, only the form of the key is checked here.
CommandSettings sealCheckSettings(const SealCheckOptions& options) {
  const auto key = publicKeyOption(options.publicKey);
  if (!key.ok()) {
    return key.failure();
  }
  return RegistryCommand(SealCheckSettings{options.sealFile, key.value()});
}

void addExport(CLI::App& app, ExportOptions& options) {
  CLI::App* exporter = app.add_subcommand("export", "Wypisuje wszystkie zgłoszenia");
  addDatabaseOption(*exporter, options.database);
  exporter->add_option("--format", options.format, "csv albo json")
      ->capture_default_str()
      ->check(CLI::IsMember({"csv", "json"}));
  options.command = exporter;
}

// IsMember leaves only csv and json, so anything but json means CSV.
CommandSettings exportSettings(const ExportOptions& options) {
  return RegistryCommand(ExportSettings{options.database, options.format == "json"});
}

void addBackup(CLI::App& app, BackupOptions& options) {
  CLI::App* backup = app.add_subcommand(
      "backup", "Zapisuje spójną kopię bazy, także gdy serwer przyjmuje zgłoszenia");
  addDatabaseOption(*backup, options.database);
  backup->add_option("destination", options.destination, "Plik kopii")->required();
  options.command = backup;
}

CommandSettings backupSettings(const BackupOptions& options) {
  return RegistryCommand(BackupSettings{options.database, options.destination});
}

void addCopy(CLI::App& app, CopyOptions& options) {
  CLI::App* copy = app.add_subcommand(
      "copy", "Dodaje do drugiej bazy zgłoszenia, których w niej brak; ponownie nie dubluje");
  copy->add_option("--from", options.from, "Baza, z której kopiuje (jak --db)")->required();
  copy->add_option("--to", options.to, "Baza docelowa (jak --db), utworzona, gdy jej brak")
      ->required();
  options.command = copy;
}

CommandSettings copySettings(const CopyOptions& options) {
  return RegistryCommand(CopySettings{options.from, options.to});
}

void addStats(CLI::App& app, StatsOptions& options) {
  CLI::App* stats = app.add_subcommand("stats", "Pokazuje, ile zgłoszeń napłynęło i kiedy");
  addDatabaseOption(*stats, options.database);
  stats->add_flag("--json", options.json, "Wynik w JSON");
  options.deadlineOption =
      stats->add_option("--deadline", options.deadline,
                        "Termin, np. 2026-03-28T12:00:00Z: ile zgłoszeń w terminie i po nim");
  options.command = stats;
}

// A deadline is optional for stats, unlike verify; when given, it must parse.
CommandSettings statsSettings(const StatsOptions& options) {
  const auto deadline = optionalDeadline(*options.deadlineOption, options.deadline);
  if (!deadline.ok()) {
    return deadline.failure();
  }
  return RegistryCommand(StatsSettings{options.database, options.json, deadline.value()});
}

}  // namespace

ParsedCommandLine parseRegistryCommandLine(int argc, const char* const* argv) {
  CLI::App app{
      "Rejestr sum kontrolnych rozwiązań ZPX: przyjmuje zgłoszenia przez HTTP i SMS "
      "i sprawdza, czy pliki zgłoszono w terminie.",
      "checksum-registry"};
  // Exactly one subcommand must appear; otherwise parse throws a CLI::ParseError handled below.
  app.require_subcommand(1);
  // The Options live in this frame, which outlives app.parse, as the references bound by the add
  // functions require.
  ServeOptions serve;
  addServe(app, serve);
  ImportSmsOptions importSms;
  addImportSms(app, importSms);
  VerifyOptions verify;
  addVerify(app, verify);
  ExportOptions exporter;
  addExport(app, exporter);
  BackupOptions backup;
  addBackup(app, backup);
  CopyOptions copy;
  addCopy(app, copy);
  StatsOptions stats;
  addStats(app, stats);
  KeygenOptions keygen;
  addKeygen(app, keygen);
  ReceiptOptions receipt;
  addReceipt(app, receipt);
  SealOptions seal;
  addSeal(app, seal);
  SealCheckOptions sealCheck;
  addSealCheck(app, sealCheck);

  ParsedCommandLine parsed;
  // CLI11 reports through exceptions; they end here, as an exit status.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 writes help and error text into these streams; writeOut and writeErr then send each to
    // its own output.
    std::ostringstream out, err;
    // app.exit returns 0 for --help and nonzero for a real parse error.
    const int status = app.exit(error, out, err);
    writeOut(out.str());
    writeErr(err.str());
    // Every nonzero CLI11 code becomes usageError, so a script sees 2 for any refused line.
    parsed.exitStatus = status == 0 ? 0 : usageError;
    return parsed;
  }

  // Exactly one subcommand parsed, so the first match decides; export is last and needs no test of
  // its own, being the only one left.
  const CommandSettings settings = serve.command->parsed()       ? serveSettings(serve)
                                   : importSms.command->parsed() ? importSmsSettings(importSms)
                                   : verify.command->parsed()    ? verifySettings(verify)
                                   : backup.command->parsed()    ? backupSettings(backup)
                                   : copy.command->parsed()      ? copySettings(copy)
                                   : stats.command->parsed()     ? statsSettings(stats)
                                   : keygen.command->parsed()    ? keygenSettings(keygen)
                                   : receipt.command->parsed()   ? receiptSettings(receipt)
                                   : seal.command->parsed()      ? sealSettings(seal)
                                   : sealCheck.command->parsed() ? sealCheckSettings(sealCheck)
                                                                 : exportSettings(exporter);
  if (!settings.ok()) {
    // Settings errors get the same exit status as CLI11's, with a pointer to --help after the
    // message.
    writeErr(settings.error() + "\nWięcej: --help\n");
    parsed.exitStatus = usageError;
    return parsed;
  }
  parsed.command = settings.value();
  return parsed;
}

}  // namespace checksum_submit
