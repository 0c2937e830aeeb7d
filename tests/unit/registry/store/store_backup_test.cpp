#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "registry/store/store.h"
#include "registry/store/store_files.h"
#include "support/temporary_folder.h"

namespace checksum_submit {
namespace {

class StoreBackupTest : public TemporaryFolderTest {
 protected:
  // An empty file at `path`, as the backup command creates before the copy.
  static void createEmpty(const std::string& path) {
    std::ofstream{path};
  }
};

// Every row, one line each, in the order the store lists them.
std::vector<std::string> rowsOf(Store& store) {
  std::vector<std::string> rows;
  const auto listed = store.forEach([&](const StoredRegistration& row) {
    rows.push_back(row.channel + " " + row.checksum + " " + std::to_string(row.receivedAt) + " " +
                   row.client + " " + row.sender + " " +
                   (row.declaredAt ? std::to_string(*row.declaredAt) : "-") + " " + row.text);
  });
  EXPECT_TRUE(listed.ok()) << listed.error();
  return rows;
}

// The server's rows, still only in its write-ahead log (it leaves checkpoints for later),
// are in the copy; the copy is a single file that needs no log.
TEST_F(StoreBackupTest, TheCopyHoldsTheServersRowsInOneFile) {
  const std::string source = pathOf("registry.sqlite");
  auto store = Store::open(source, StoreUse::serving);
  ASSERT_TRUE(store.ok()) << store.error();
  ASSERT_TRUE(store.value()
                  ->addHttps({{std::string(64, 'a'), 100, "203.0.113.5"},
                              {std::string(64, 'b'), 101, "2001:db8::1"},
                              {std::string(64, 'a'), 102, "203.0.113.6"}})
                  .ok());
  ASSERT_TRUE(store.value()
                  ->addSms({{std::string(64, 'c'), 103, 90, "+48600100200", "zglaszam 5a plik c"},
                            {std::string(64, 'd'), 104, 91, "+48600100201", "zglaszam 5b plik d"}})
                  .ok());
  ASSERT_GT(std::filesystem::file_size(source + "-wal"), 0u);

  const std::string copy = pathOf("copy.sqlite");
  createEmpty(copy);
  const auto made = store.value()->backupTo(copy);
  ASSERT_TRUE(made.ok()) << made.error();
  for (const std::string& journal : storeFiles(copy)) {
    EXPECT_EQ(journal == copy, std::filesystem::exists(journal)) << journal;
  }
  // The header's read and write versions: 1 is a rollback journal, 2 would be WAL.
  std::ifstream header(copy, std::ios::binary);
  std::string bytes(20, '\0');
  header.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(bytes.substr(18, 2), std::string("\x01\x01", 2));

  const auto counts = Store::checkCopy(copy);
  ASSERT_TRUE(counts.ok()) << counts.error();
  EXPECT_EQ(counts.value().https, 3u);
  EXPECT_EQ(counts.value().sms, 2u);
  auto copied = Store::open(copy, StoreUse::reading);
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(rowsOf(*copied.value()), rowsOf(*store.value()));
}

// A copy that is damaged, no database, or needs a log beside it is refused.
TEST_F(StoreBackupTest, CheckCopyRefusesAFileThatIsNoSoundCopy) {
  const std::string source = pathOf("registry.sqlite");
  {
    auto store = Store::open(source, StoreUse::writing);
    ASSERT_TRUE(store.ok()) << store.error();
    std::vector<HttpsRegistration> rows;
    for (int i = 0; i < 2000; ++i) {
      rows.push_back({std::string(64, 'a'), i, "203.0.113.5"});
    }
    ASSERT_TRUE(store.value()->addHttps(rows).ok());
    createEmpty(pathOf("sound.sqlite"));
    ASSERT_TRUE(store.value()->backupTo(pathOf("sound.sqlite")).ok());
  }
  ASSERT_TRUE(Store::checkCopy(pathOf("sound.sqlite")).ok());
  // The last page, a leaf of the table or an index, overwritten with garbage.
  std::filesystem::copy_file(pathOf("sound.sqlite"), pathOf("damaged.sqlite"));
  const auto size = std::filesystem::file_size(pathOf("damaged.sqlite"));
  ASSERT_GT(size, 8192u);
  {
    std::fstream file(pathOf("damaged.sqlite"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(size - 4096));
    const std::string garbage(4096, '\x5a');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  std::ofstream(pathOf("text.sqlite")) << std::string(4096, 'x');

  const struct {
    std::string name;
    std::string said;
  } cases[] = {
      {"damaged.sqlite", " jest uszkodzona: "},
      {"text.sqlite", " jest uszkodzona: file is not a database"},
      // The database itself, closed: in WAL mode.
      {"registry.sqlite", " potrzebuje dziennika obok siebie: tryb wal"},
  };
  for (const auto& refused : cases) {
    const auto checked = Store::checkCopy(pathOf(refused.name));
    ASSERT_FALSE(checked.ok()) << refused.name;
    EXPECT_EQ(checked.error().rfind("kopia " + pathOf(refused.name) + refused.said, 0), 0u)
        << checked.error();
  }
}

}  // namespace
}  // namespace checksum_submit
