#pragma once

#include <string>

#include "registry/formats/verdict.h"

namespace checksum_submit {

// "w terminie", "po terminie", "brak zgłoszenia", "potwierdzone pokwitowaniem, brak w bazie": the
// words for a verdict, in the text and in the JSON alike.
std::string verdictText(Verdict verdict);

// What a receiptOnly verdict means and asks of the jury, in the text and in the JSON alike.
std::string receiptOnlyAlert();

// The verdict on one file for people: its path, then indented lines with the checksum, each
// channel's earliest registration and the verdict (or the error). Safe for a terminal: what
// came from outside (the SMS sender, a file name) is shown by terminalSafeText's rule within
// its line, so it can neither act on the terminal nor reorder, hide or add a line, and each
// byte of it that is not UTF-8 as \xNN.
std::string fileVerdictText(const FileVerdict& judged);

}  // namespace checksum_submit
