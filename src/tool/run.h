#pragma once

namespace checksum_submit {

// The whole run of checksum-submit on the arguments `argv` (UTF-8, the program's name first);
// its exit status.
int runToTheEnd(int argc, char** argv);

}  // namespace checksum_submit
