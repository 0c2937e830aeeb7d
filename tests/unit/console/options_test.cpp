/*
 * Tables the results of parseCommandLine for argument lists against the expected exit flag,
 * status, error text and leftover operands. One or two dashes mean the same flag, and -h or -help
 * prints the usage with status 0. Any other flag fails with status 2 and a message before the
 * usage. The first operand ends flag parsing.
 */
#include "console/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace checksum_submit {
namespace {

// One argument list and what parseCommandLine must report for it: exit, exitStatus, errorText and
// operands.
struct OptionCase {
  std::vector<std::string> args;
  bool exit;
  int status;
  std::string errorText;
  std::vector<std::string> operands;
};

TEST(ParseCommandLine, FollowsTheOptionRules) {
  // The usage text starts with the program name passed to parseCommandLine, here ./cs.
  const std::string usage = "Usage of ./cs:\n";
  // Flags are read only before the first operand, so -x after a.cpp, a lone - or an empty string
  // stays an operand; the first -- is dropped and ends flags, and a second one is kept. A value
  // after = changes nothing, so -h=1 still prints usage, while three dashes or an empty name is
  // bad syntax.
  const std::vector<OptionCase> cases = {
      {{}, false, 0, "", {}},
      {{"a.cpp"}, false, 0, "", {"a.cpp"}},
      {{"a.cpp", "b.cpp"}, false, 0, "", {"a.cpp", "b.cpp"}},
      {{"a.cpp", "-x"}, false, 0, "", {"a.cpp", "-x"}},
      {{"-"}, false, 0, "", {"-"}},
      {{""}, false, 0, "", {""}},
      {{"", "-x"}, false, 0, "", {"", "-x"}},
      {{"--"}, false, 0, "", {}},
      {{"--", "-x"}, false, 0, "", {"-x"}},
      {{"--", "--", "a"}, false, 0, "", {"--", "a"}},
      {{"-h"}, true, 0, usage, {}},
      {{"-help"}, true, 0, usage, {}},
      {{"--h"}, true, 0, usage, {}},
      {{"--help"}, true, 0, usage, {}},
      {{"-h=1"}, true, 0, usage, {}},
      {{"--help=yes"}, true, 0, usage, {}},
      {{"-h", "-x"}, true, 0, usage, {}},
      {{"-x"}, true, 2, "flag provided but not defined: -x\n" + usage, {}},
      {{"--x"}, true, 2, "flag provided but not defined: -x\n" + usage, {}},
      {{"--x=1"}, true, 2, "flag provided but not defined: -x\n" + usage, {}},
      {{"-x=a=b"}, true, 2, "flag provided but not defined: -x\n" + usage, {}},
      {{"-hx"}, true, 2, "flag provided but not defined: -hx\n" + usage, {}},
      {{"-x", "a.cpp"}, true, 2, "flag provided but not defined: -x\n" + usage, {}},
      {{"---x"}, true, 2, "bad flag syntax: ---x\n" + usage, {}},
      {{"-=x"}, true, 2, "bad flag syntax: -=x\n" + usage, {}},
      {{"--=x"}, true, 2, "bad flag syntax: --=x\n" + usage, {}},
      {{"--="}, true, 2, "bad flag syntax: --=\n" + usage, {}},
      {{"---"}, true, 2, "bad flag syntax: ---\n" + usage, {}},
  };
  for (const OptionCase& c : cases) {
    const std::string label = ::testing::PrintToString(c.args);
    // All four results are compared, so a usage request or a fault must also leave no operands.
    const CommandLine result = parseCommandLine("./cs", c.args);
    EXPECT_EQ(result.exit, c.exit) << label;
    EXPECT_EQ(result.exitStatus, c.status) << label;
    EXPECT_EQ(result.errorText, c.errorText) << label;
    EXPECT_EQ(result.operands, c.operands) << label;
  }
}

}  // namespace
}  // namespace checksum_submit
