#include "registry/store/database_name.h"

#include <gtest/gtest.h>

#include <string>

namespace checksum_submit {
namespace {

struct NameCase {
  const char* database;
  bool postgres;
  const char* shown;
};

TEST(DatabaseName, EngineAndShownName) {
  const NameCase cases[] = {
      {"registry.sqlite", false, "registry.sqlite"},
      {"/srv/postgresql://x.sqlite", false, "/srv/postgresql://x.sqlite"},
      {"user:secret@host.sqlite", false, "user:secret@host.sqlite"},
      {"postgresql:///db?host=/run/pg", true, "postgresql:///db?host=/run/pg"},
      {"postgres://reg@db1:5432/registry", true, "postgres://reg@db1:5432/registry"},
      {"postgresql://reg:secret@db1:5432/registry", true, "postgresql://reg@db1:5432/registry"},
      // A password that should have been escaped, "@" and "/" in it, goes whole.
      {"postgresql://reg:s@c/r:et@db1,db2:5433/registry", true,
       "postgresql://reg@db1,db2:5433/registry"},
      {"postgresql://:secret@db1/registry", true, "postgresql://@db1/registry"},
      // libpq takes a "?" before the "@" as the password's.
      {"postgresql://reg:se?cret@db1/registry?application_name=a@b", true,
       "postgresql://reg@db1/registry?application_name=a@b"},
      {"postgresql://db1/registry?password=secret", true, "postgresql://db1/registry"},
      {"postgresql://db1/r?sslmode=require&password=secret&connect_timeout=3", true,
       "postgresql://db1/r?sslmode=require&connect_timeout=3"},
      // libpq decodes parameter names too.
      {"postgresql://db1/r?%70assword=secret&port=5", true, "postgresql://db1/r?port=5"},
      {"postgresql://db1/r?passfile=/etc/registry/pgpass", true,
       "postgresql://db1/r?passfile=/etc/registry/pgpass"},
      {"postgresql://reg@db1/r?options=-c%20x%3D1@", true,
       "postgresql://reg@db1/r?options=-c%20x%3D1@"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(isPostgresUri(c.database), c.postgres) << c.database;
    EXPECT_EQ(shownDatabase(c.database), c.shown) << c.database;
  }
}

}  // namespace
}  // namespace checksum_submit
