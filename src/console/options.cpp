/*
 * Scans arguments left to right. Since no option is defined, the first option-like argument
 * settles the outcome. Only the operands after "--" or after the first non-option are kept.
 */
#include "console/options.h"

#include <cstddef>
#include <string_view>

namespace checksum_submit {

namespace {

// Status 0 is used for the help request and 2 for misuse; the text goes to standard error.
CommandLine exitWith(int status, std::string text) {
  CommandLine result;
  result.exit = true;
  result.exitStatus = status;
  result.errorText = std::move(text);
  return result;
}

}  // namespace

CommandLine parseCommandLine(const std::string& programName, const std::vector<std::string>& args) {
  const std::string usage = "Usage of " + programName + ":\n";
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-", an empty argument or anything not starting with a dash is the first operand.
    if (arg.size() < 2 || arg[0] != '-') {
      break;
    }
    if (arg == "--") {
      ++i;
      break;
    }
    std::string_view name(arg);
    name.remove_prefix(arg[1] == '-' ? 2 : 1);
    // "---x" and "-=x" are bad syntax. name is never empty here, because the exact argument "--"
    // was handled above.
    if (name[0] == '-' || name[0] == '=') {
      return exitWith(2, "bad flag syntax: " + arg + "\n" + usage);
    }
    // The first character can't be "=" here, so any "=" ends a non-empty name.
    name = name.substr(0, name.find('='));
    // Example: "-help=1" cuts to "help" and gives the usage with status 0.
    if (name == "h" || name == "help") {
      return exitWith(0, usage);
    }
    return exitWith(2, "flag provided but not defined: -" + std::string(name) + "\n" + usage);
  }
  CommandLine result;
  result.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return result;
}

}  // namespace checksum_submit
