#pragma once

#include <string>
#include <string_view>

namespace checksum_submit {

// Whether `database` names a PostgreSQL database, a postgresql:// or postgres:// URI, rather
// than the path of a SQLite file.
bool isPostgresUri(std::string_view database);

// `database` as the log, errors and the status page may show it: a URI without its
// password (the ":password" before the "@", and any "password" parameter). A path is shown
// as it is.
std::string shownDatabase(std::string_view database);

// Where the query of a postgresql:// URI begins, its "?", looked for after the user's part,
// whose password may hold one; npos when it has none.
std::size_t uriQueryAt(std::string_view uri);

// The name of a URI's query parameter ("name=value") as libpq reads it: percent-decoded, so
// "%70assword" names the password too.
std::string uriParameterName(std::string_view parameter);

}  // namespace checksum_submit
