#include "registry/store/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temporary_folder.h"

namespace checksum_submit {
namespace {

const std::string sumA = std::string(64, 'a');
const std::string sumB = std::string(64, 'b');

// A fresh database file, removed with its WAL files at the end of the test.
class StoreTest : public TemporaryFolderTest {
 protected:
  void SetUp() override {
    TemporaryFolderTest::SetUp();
    path_ = pathOf("registry.sqlite");
  }

  // Runs `sql` on a connection of its own, as another program beside the store would.
  void runBeside(const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  std::string path_;
};

TEST_F(StoreTest, AFailedChangeKeepsNothingAndTheNextOneGoesThrough) {
  auto store = Store::open(path_, StoreUse::writing);
  ASSERT_TRUE(store.ok()) << store.error();
  runBeside(
      "CREATE TRIGGER refuse_https BEFORE INSERT ON https_registrations"
      " WHEN NEW.client = 'refused' BEGIN SELECT RAISE(ABORT, 'refused'); END;"
      "CREATE TRIGGER refuse_sms BEFORE INSERT ON sms_registrations"
      " WHEN NEW.sender = 'refused' BEGIN SELECT RAISE(ABORT, 'refused'); END;");

  // The failing row comes after one that was already written within the transaction.
  const auto https = store.value()->addHttps({{sumA, 100, "203.0.113.5"}, {sumB, 101, "refused"}});
  ASSERT_FALSE(https.ok());
  EXPECT_EQ(https.error(), "baza danych: zapis zgłoszenia: refused");
  const auto sms =
      store.value()->addSms({{sumA, 100, 90, "+48600100200", "zglaszam 5a plik " + sumA},
                             {sumB, 101, 91, "refused", "zglaszam 5b plik " + sumB}});
  ASSERT_FALSE(sms.ok());
  EXPECT_EQ(sms.error(), "baza danych: zapis zgłoszenia SMS: refused");
  std::size_t rows = 0;
  ASSERT_TRUE(store.value()->forEach([&](const StoredRegistration&) { ++rows; }).ok());
  EXPECT_EQ(rows, 0u);

  // Rolled back, not left open: the next transaction begins and commits.
  const auto added = store.value()->addHttps({{sumA, 102, "203.0.113.5"}});
  ASSERT_TRUE(added.ok()) << added.error();
  const std::string typed = " Zgłaszam 5A plik " + std::string(64, 'A') + ".";
  const auto counts = store.value()->addSms({{sumA, 103, 90, "+48600100200", typed}});
  ASSERT_TRUE(counts.ok()) << counts.error();
  EXPECT_EQ(counts.value().added, 1u);
  store.value().reset();

  // Durable for the next connection, and the earliest of each channel is found.
  auto reopened = Store::open(path_, StoreUse::reading);
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  const auto earliestHttps = reopened.value()->earliestHttps(sumA);
  ASSERT_TRUE(earliestHttps.ok() && earliestHttps.value());
  EXPECT_EQ(earliestHttps.value()->receivedAt, 102);
  const auto smsOfA = reopened.value()->smsRegistrations(sumA);
  ASSERT_TRUE(smsOfA.ok() && smsOfA.value().size() == 1);
  EXPECT_EQ(smsOfA.value()[0].receivedAt, 103);
  EXPECT_EQ(smsOfA.value()[0].declaredAt, 90);
  const auto none = reopened.value()->smsRegistrations(sumB);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
  // The message is kept as it came.
  std::vector<StoredRegistration> kept;
  ASSERT_TRUE(
      reopened.value()->forEach([&](const StoredRegistration& row) { kept.push_back(row); }).ok());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].channel, "sms");
  EXPECT_EQ(kept[1].text, typed);
}

// A database whose pages are damaged is refused by the server at once, rather than served
// with an error for every registration; an import, which reads nothing of it, still opens.
// The seals' table as a fresh database has it and as a database of the version before gets it.
TEST_F(StoreTest, SealsAreKeptTheSameOnAFreshAndAnOlderDatabase) {
  const auto sealsTable = [this] {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'seals'", -1,
                                 &query, nullptr),
              SQLITE_OK);
    std::string sql;
    if (sqlite3_step(query) == SQLITE_ROW) {
      sql = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return sql;
  };
  std::string freshTable;
  {
    auto fresh = Store::open(path_, StoreUse::writing);
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    freshTable = sealsTable();
    ASSERT_NE(freshTable, "");
    ASSERT_TRUE(fresh.value()->addHttps({{sumA, 100, "203.0.113.5"}}).ok());
  }
  // The database as the version before left it: no seals table, its registrations kept.
  runBeside("DROP TABLE seals; PRAGMA user_version=5;");
  ASSERT_EQ(sealsTable(), "");
  auto store = Store::open(path_, StoreUse::reading);
  ASSERT_TRUE(store.ok()) << store.error();
  EXPECT_EQ(sealsTable(), freshTable);

  auto figures = store.value()->figures({});
  ASSERT_TRUE(figures.ok()) << figures.error();
  EXPECT_EQ(figures.value().https, 1);
  EXPECT_FALSE(figures.value().lastSeal);
  ASSERT_TRUE(store.value()->recordSeal({200, 1, sumA}).ok());
  ASSERT_TRUE(store.value()->recordSeal({300, 2, sumB}).ok());
  figures = store.value()->figures({});
  ASSERT_TRUE(figures.ok()) << figures.error();
  ASSERT_TRUE(figures.value().lastSeal);
  EXPECT_EQ(figures.value().lastSeal->sealedAt, 300);
  EXPECT_EQ(figures.value().lastSeal->registrations, 2);
  EXPECT_EQ(figures.value().lastSeal->sha256, sumB);
}

TEST_F(StoreTest, TheServerRefusesADamagedDatabase) {
  {
    auto store = Store::open(path_, StoreUse::serving);
    ASSERT_TRUE(store.ok()) << store.error();
    std::vector<HttpsRegistration> rows;
    for (int i = 0; i < 2000; ++i) {
      rows.push_back({sumA, i, "203.0.113.5"});
    }
    ASSERT_TRUE(store.value()->addHttps(rows).ok());
  }
  // The last page, a leaf of the table or an index, overwritten with garbage.
  const auto size = std::filesystem::file_size(path_);
  ASSERT_GT(size, 8192u);
  {
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(size - 4096));
    const std::string garbage(4096, '\x5a');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  const auto refused = Store::open(path_, StoreUse::serving);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("baza " + path_ + " jest uszkodzona: ", 0), 0u)
      << refused.error();
}

}  // namespace
}  // namespace checksum_submit
