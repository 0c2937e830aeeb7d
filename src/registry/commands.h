#pragma once

#include "registry/command_line.h"

namespace checksum_submit {

// Imports an SMS gateway export. Exit status 0 when imported; 1 when the export can't be
// read or, without --skip-invalid, holds rows that are not declarations (nothing imported).
int runImportSms(const ImportSmsSettings& settings);

// Reports each solution's registrations and verdict. Exit status 0 when every file was
// registered in time, 1 otherwise (a file or the database that can't be read included).
int runVerify(const VerifySettings& settings);

// Writes every registration to standard output. Exit status 0, or 1 on a database error.
int runExport(const ExportSettings& settings);

// Writes how many registrations arrived over each channel and when, as text or JSON. Exit
// status 0, or 1 on a database error (a database that does not exist included).
int runStats(const StatsSettings& settings);

}  // namespace checksum_submit
