/*
 * Tests three helpers. namesTerminalPipe picks out the pipe names of the MSYS and Cygwin pseudo
 * terminals. allowsColour decides on colour from whether output is a terminal and from the TERM
 * value. lightOnDark wraps text line by line in the on and off attribute sequences.
 * withoutAttributes strips those sequences, so a test can check that painting leaves the visible
 * characters unchanged.
 */
#include "console/terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace checksum_submit {
namespace {

// The sequence lightOnDark writes before each painted line; off resets the attributes after it.
const std::string on = "\x1b[38;5;231;48;5;16m";
const std::string off = "\x1b[0m";

// The text a terminal shows, attributes dropped: every CSI sequence ending in "m" removed.
std::string withoutAttributes(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // On ESC [ the index jumps to the closing m, and ++i then steps past it, so nothing of the
    // sequence is kept.
    if (text.compare(i, 2, "\x1b[") == 0) {
      i = text.find('m', i);
      continue;
    }
    plain += text[i];
  }
  return plain;
}

// A match needs the leading backslash, the msys- or cygwin- prefix, a non-empty part before -pty,
// a pty number, and -to-master or -from-master at the very end.
TEST(NamesTerminalPipe, OnlyTheCygwinRuntimesPseudoTerminals) {
  const struct {
    std::string name;
    bool terminal;
  } cases[] = {
      {"\\msys-dd50a72ab4668b33-pty0-to-master", true},
      {"\\msys-dd50a72ab4668b33-pty12-from-master", true},
      {"\\cygwin-e022582115c10879-pty1-to-master", true},
      // Other pipes of the same runtime, and anyone else's.
      {"\\msys-dd50a72ab4668b33-3988-pipe-0x1", false},
      {"\\msys-dd50a72ab4668b33-pty0-to-master-cyg", false},
      {"\\msys--pty0-to-master", false},
      {"msys-dd50a72ab4668b33-pty0-to-master", false},
      {"\\Device\\NamedPipe\\other-pty0-to-master", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(namesTerminalPipe(c.name), c.terminal) << c.name;
  }
}

// Colour needs both a terminal and a TERM value that is set, non-empty and not dumb.
TEST(AllowsColour, OnlyOnATerminalThatNamesItsType) {
  const struct {
    bool isTerminal;
    const char* term;
    bool colour;
  } cases[] = {
      {true, "xterm-256color", true},
      {true, "linux", true},
      {true, "screen", true},
      {true, "dumb", false},
      {true, "", false},
      {true, nullptr, false},
      {false, "xterm-256color", false},
      {false, nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowsColour(c.isTerminal, c.term), c.colour)
        << c.isTerminal << " " << (c.term ? c.term : "(unset)");
  }
}

// Newlines stay outside the sequences and empty lines get none, but a line of only blanks is still
// painted.
TEST(LightOnDark, WrapsEachLineAndLeavesNewlinesAndEmptyLinesBare) {
  const struct {
    const char* name;
    std::string text;
    std::string painted;
  } cases[] = {
      {"two lines", "█▀\n ▄\n", on + "█▀" + off + "\n" + on + " ▄" + off + "\n"},
      {"no final newline", "▀▀", on + "▀▀" + off},
      {"empty lines", "\n▀\n\n", "\n" + on + "▀" + off + "\n\n"},
      {"a line of blanks", "   \n", on + "   " + off + "\n"},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) {
    const std::string painted = lightOnDark(c.text);
    EXPECT_EQ(painted, c.painted) << c.name;
    // Stripping the attributes must give back the input exactly, so lightOnDark adds nothing but
    // the sequences.
    EXPECT_EQ(withoutAttributes(painted), c.text) << c.name;
  }
}

}  // namespace
}  // namespace checksum_submit
