#pragma once

#include <string>
#include <vector>

namespace checksum_submit {

// Outcome of reading the command line. With `exit` set the process must write `errorText`
// to standard error and end with `exitStatus`; otherwise `operands` are the arguments left.
struct CommandLine {
  bool exit = false;
  int exitStatus = 0;
  std::string errorText;
  std::vector<std::string> operands;
};

// Applies the option rules to the arguments after the program name. No options are defined:
// -h/-help (one or two dashes, any "=value") asks for the usage line, every other option is
// rejected, "--" ends the options and parsing stops at the first operand.
CommandLine parseCommandLine(const std::string& programName, const std::vector<std::string>& args);

}  // namespace checksum_submit
