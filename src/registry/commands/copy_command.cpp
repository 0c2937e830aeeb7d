#include "registry/commands/copy_command.h"

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/output.h"
#include "registry/commands/command_failure.h"
#include "registry/commands/https_tally.h"
#include "registry/store/store.h"
#include "registry/store/store_files.h"
#include "util/quote.h"

namespace checksum_submit {

namespace {

// Rows of one channel written in one transaction: a large copy is many short transactions,
// and one that stops midway leaves whole ones, the rest for the next run to add.
constexpr std::size_t copyBatch = 2000;

struct ChannelCounts {
  std::size_t added = 0;
  std::size_t alreadyPresent = 0;
};

struct CopyCounts {
  ChannelCounts https;
  ChannelCounts sms;
};

// Refuses one database as both ends: the same name, or two names of one file.
Expected<void> checkTwoDatabases(const std::string& from, const std::string& to) {
  struct stat source, destination;
  const bool oneFile = ::stat(from.c_str(), &source) == 0 &&
                       ::stat(to.c_str(), &destination) == 0 &&
                       source.st_dev == destination.st_dev && source.st_ino == destination.st_ino;
  if (from == to || oneFile) {
    return Failure{"--from i --to to ta sama baza; podaj inną bazę docelową"};
  }
  return {};
}

// The HTTPS registrations `store` holds.
Expected<HttpsTally> httpsTally(Store& store) {
  HttpsTally tally;
  const auto read = store.forEach([&](const StoredRegistration& row) {
    if (row.channel == "https") {
      tally.add(row);
    }
  });
  if (!read.ok()) {
    return read.failure();
  }
  return tally;
}

// Adds to `destination` the registrations of `source` it lacks; `counts` holds what was
// added and what was there, also after a failure.
Expected<void> copyRegistrations(Store& source, Store& destination, CopyCounts& counts) {
  auto present = httpsTally(destination);
  if (!present.ok()) {
    return present.failure();
  }
  std::vector<HttpsRegistration> https;
  std::vector<SmsRegistration> sms;
  auto writeHttps = [&]() -> Expected<void> {
    if (https.empty()) {
      return {};
    }
    const auto added = destination.addHttps(https);
    if (!added.ok()) {
      return added.failure();
    }
    counts.https.added += added.value();
    https.clear();
    return {};
  };
  auto writeSms = [&]() -> Expected<void> {
    if (sms.empty()) {
      return {};
    }
    const auto added = destination.addSms(sms);
    if (!added.ok()) {
      return added.failure();
    }
    counts.sms.added += added.value().added;
    counts.sms.alreadyPresent += added.value().alreadyPresent;
    sms.clear();
    return {};
  };
  // The source's rows come to the end whatever happens; after a failure they are passed over.
  Expected<void> written;
  const auto read = source.forEach([&](const StoredRegistration& row) {
    if (!written.ok()) {
      return;
    }
    if (row.channel == "https") {
      if (present.value().take(row)) {
        ++counts.https.alreadyPresent;
        return;
      }
      https.push_back(HttpsRegistration{row.checksum, row.receivedAt, row.client});
      if (https.size() >= copyBatch) {
        written = writeHttps();
      }
      return;
    }
    if (!row.declaredAt) {
      written = Failure{"zgłoszenie SMS bez czasu deklaracji w bazie źródłowej"};
      return;
    }
    sms.push_back(
        SmsRegistration{row.checksum, row.receivedAt, *row.declaredAt, row.sender, row.text});
    if (sms.size() >= copyBatch) {
      written = writeSms();
    }
  });
  if (!read.ok()) {
    return read.failure();
  }
  if (!written.ok()) {
    return written;
  }
  if (auto done = writeHttps(); !done.ok()) {
    return done;
  }
  return writeSms();
}

// Copies as `settings` say; `counts` holds what was added and what was there, also after a
// failure.
Expected<void> copy(const CopySettings& settings, CopyCounts& counts) {
  if (auto distinct = checkTwoDatabases(settings.from, settings.to); !distinct.ok()) {
    return distinct.failure();
  }
  if (auto filled = checkNotEmpty(settings.from); !filled.ok()) {
    return filled.failure();
  }
  auto source = Store::open(settings.from, StoreUse::reading);
  if (!source.ok()) {
    return source.failure();
  }
  auto destination = Store::open(settings.to, StoreUse::writing);
  if (!destination.ok()) {
    return destination.failure();
  }
  return copyRegistrations(*source.value(), *destination.value(), counts);
}

}  // namespace

int runCopy(const CopySettings& settings) {
  CopyCounts counts;
  const auto copied = copy(settings, counts);
  if (!copied.ok()) {
    std::string text = copied.error();
    if (counts.https.added + counts.sms.added > 0) {
      text += "; dodano dotąd zgłoszeń HTTPS: " + std::to_string(counts.https.added) +
              ", SMS: " + std::to_string(counts.sms.added) + " (ponowne kopiowanie doda resztę)";
    }
    return commandFailed(terminalSafeText(text, LineFeeds::escaped));
  }
  writeOut("Dodano zgłoszeń HTTPS: " + std::to_string(counts.https.added) +
           ", już były w bazie: " + std::to_string(counts.https.alreadyPresent) +
           "; zgłoszeń SMS: " + std::to_string(counts.sms.added) +
           ", już były w bazie: " + std::to_string(counts.sms.alreadyPresent) + "\n");
  return 0;
}

}  // namespace checksum_submit
