#include "registry/commands/command_line.h"

#include <CLI/CLI.hpp>

#include <sstream>

#include "common/output.h"
#include "registry/formats/iso_time.h"
#include "registry/http/status_listener.h"

namespace checksum_submit {

namespace {

constexpr const char* defaultDatabase = "registry.sqlite";
constexpr const char* defaultListen = "127.0.0.1:8080";
constexpr int usageError = 2;

}  // namespace

ParsedCommandLine parseRegistryCommandLine(int argc, const char* const* argv) {
  CLI::App app{
      "Rejestr sum kontrolnych rozwiązań ZPX: przyjmuje zgłoszenia przez HTTP i SMS "
      "i sprawdza, czy pliki zgłoszono w terminie.",
      "checksum-registry"};
  app.require_subcommand(1);

  std::string database = defaultDatabase;
  std::string listen = defaultListen;
  std::vector<std::string> proxies;
  int rate = 600;
  CLI::App* serve = app.add_subcommand("serve", "Przyjmuje zgłoszenia: POST /api/v1/checksum");
  serve->add_option("--db", database, "Plik bazy SQLite")->capture_default_str();
  serve->add_option("--listen", listen, "Adres HOST:PORT (numeryczny; port 0: wybiera system)")
      ->capture_default_str();
  serve->add_option("--trusted-proxy", proxies,
                    "Adres pośrednika, któremu wierzy się w X-Forwarded-For (można powtarzać)");
  serve->add_option("--rate", rate, "Zgłoszeń na minutę z jednego adresu")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  std::string statusListen;
  serve->add_option("--status-listen", statusListen,
                    "Strona stanu dla jury: PORT (na 127.0.0.1) albo HOST:PORT");
  std::string deadline;
  const CLI::Option* serveDeadline = serve->add_option(
      "--deadline", deadline,
      "Termin dla strony stanu, np. 2026-03-28T12:00:00Z: ile zostało, ile zgłoszeń "
      "w terminie i po nim");
  std::vector<std::string> statusNames;
  serve->add_option("--status-host", statusNames,
                    "Nazwa, pod którą jury otwiera stronę stanu, oprócz jej adresu i localhost "
                    "(można powtarzać)");
  bool statusRemote = false;
  serve->add_flag("--status-remote", statusRemote,
                  "Pozwala na adres strony stanu spoza pętli zwrotnej (127.0.0.0/8, ::1)");

  std::string exportPath;
  bool skipInvalid = false;
  CLI::App* import = app.add_subcommand("import-sms", "Wczytuje eksport SMS (CSV) z bramki");
  import->add_option("--db", database, "Plik bazy SQLite")->capture_default_str();
  import->add_flag("--skip-invalid", skipInvalid, "Pomija błędne wiersze zamiast przerywać");
  import->add_option("export", exportPath, "Plik CSV: received_at,sender,text")->required();

  std::vector<std::string> solutions;
  bool json = false;
  CLI::App* verify = app.add_subcommand("verify", "Sprawdza, czy pliki zgłoszono w terminie");
  verify->add_option("--db", database, "Plik bazy SQLite")->capture_default_str();
  const CLI::Option* verifyDeadline =
      verify->add_option("--deadline", deadline, "Termin, np. 2026-03-28T12:00:00Z")->required();
  verify->add_flag("--json", json, "Wynik w JSON");
  verify->add_option("solution", solutions, "Pliki rozwiązań")->required();

  std::string format = "csv";
  CLI::App* exporter = app.add_subcommand("export", "Wypisuje wszystkie zgłoszenia");
  exporter->add_option("--db", database, "Plik bazy SQLite")->capture_default_str();
  exporter->add_option("--format", format, "csv albo json")
      ->capture_default_str()
      ->check(CLI::IsMember({"csv", "json"}));

  std::string destination;
  CLI::App* backup = app.add_subcommand(
      "backup", "Zapisuje spójną kopię bazy, także gdy serwer przyjmuje zgłoszenia");
  backup->add_option("--db", database, "Plik bazy SQLite")->capture_default_str();
  backup->add_option("destination", destination, "Plik kopii")->required();

  bool statsJson = false;
  CLI::App* stats = app.add_subcommand("stats", "Pokazuje, ile zgłoszeń napłynęło i kiedy");
  stats->add_option("--db", database, "Plik bazy SQLite")->capture_default_str();
  stats->add_flag("--json", statsJson, "Wynik w JSON");
  const CLI::Option* statsDeadline = stats->add_option(
      "--deadline", deadline, "Termin, np. 2026-03-28T12:00:00Z: ile zgłoszeń w terminie i po nim");

  ParsedCommandLine parsed;
  // CLI11 reports through exceptions; they end here, as an exit status.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out, err;
    const int status = app.exit(error, out, err);
    writeOut(out.str());
    writeErr(err.str());
    parsed.exitStatus = status == 0 ? 0 : usageError;
    return parsed;
  }

  auto usage = [&](const std::string& text) {
    writeErr(text + "\nWięcej: --help\n");
    parsed.exitStatus = usageError;
    return parsed;
  };
  // Given to serve, verify or stats, all through the same variable.
  std::optional<std::int64_t> deadlineTime;
  if (serveDeadline->count() > 0 || verifyDeadline->count() > 0 || statsDeadline->count() > 0) {
    auto time = parseIsoTime(deadline);
    if (!time.ok()) {
      return usage("--deadline: " + time.error());
    }
    deadlineTime = time.value();
  }
  if (serve->parsed()) {
    auto address = parseListenAddress(listen);
    if (!address.ok()) {
      return usage("--listen: " + address.error());
    }
    ServeSettings settings{database,     address.value(), {},         rate,
                           std::nullopt, deadlineTime,    statusNames};
    for (const std::string& proxy : proxies) {
      auto canonical = canonicalIp(proxy);
      if (!canonical) {
        return usage("--trusted-proxy: \"" + proxy + "\" nie jest adresem IP");
      }
      settings.trustedProxies.push_back(*canonical);
    }
    if (!statusListen.empty()) {
      auto status = parseStatusListenAddress(statusListen);
      if (!status.ok()) {
        return usage("--status-listen: " + status.error());
      }
      // The page shows contestants' addresses and numbers: reachable from other machines
      // only when the organiser says so, not by a slip of the address.
      if (!isLoopback(status.value()) && !statusRemote) {
        return usage("--status-listen: " + statusListen +
                     " to adres spoza pętli zwrotnej; bezpieczniej przez tunel SSH "
                     "(ssh -L), a wprost tylko z --status-remote");
      }
      settings.statusListen = status.value();
    } else if (deadlineTime) {
      // Only the page shows it: a deadline given without the page would be ignored unseen.
      return usage("--deadline: termin pokazuje strona stanu, podaj też --status-listen");
    }
    parsed.command = settings;
  } else if (stats->parsed()) {
    parsed.command = StatsSettings{database, statsJson, deadlineTime};
  } else if (import->parsed()) {
    parsed.command = ImportSmsSettings{database, exportPath, skipInvalid};
  } else if (verify->parsed()) {
    parsed.command = VerifySettings{database, *deadlineTime, solutions, json};
  } else if (backup->parsed()) {
    parsed.command = BackupSettings{database, destination};
  } else {
    parsed.command = ExportSettings{database, format == "json"};
  }
  return parsed;
}

}  // namespace checksum_submit
