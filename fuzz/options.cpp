// The command line: the arguments (NUL-separated in the input) give the outcome that the
// option rules in a few lines say: only "--" or an operand may come first without ending
// the run, -h and -help (one or two dashes, any "=value") end it with the usage line.

#include <string>
#include <vector>

#include "console/options.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  std::vector<std::string> args;
  for (std::string_view piece : splitAt(inputText(data, size), '\0')) {
    args.emplace_back(piece);
  }
  if (size == 0) {
    args.clear();
  }
  const CommandLine result = parseCommandLine("checksum-submit", args);
  const std::string usage = "Usage of checksum-submit:\n";

  const bool firstIsOption = !args.empty() && args[0].size() >= 2 && args[0][0] == '-';
  if (!firstIsOption) {
    require(!result.exit && result.operands == args, "operands alone are all operands");
    return 0;
  }
  if (args[0] == "--") {
    require(!result.exit && result.operands == std::vector(args.begin() + 1, args.end()),
            "what follows \"--\" are operands");
    return 0;
  }
  require(result.exit && result.operands.empty(), "an option ends the run");
  std::string_view name(args[0]);
  name.remove_prefix(args[0][1] == '-' ? 2 : 1);
  const std::string_view bare = name.substr(0, name.find('='));
  if (bare == "h" || bare == "help") {
    require(result.exitStatus == 0 && result.errorText == usage, "help gives the usage line");
  } else {
    require(result.exitStatus == 2, "another option fails with status 2");
    require(result.errorText.ends_with("\n" + usage), "a refused option is followed by the usage");
  }
  return 0;
}
