// Linux and macOS: the arguments arrive as the bytes typed.
#include "run.h"

int main(int argc, char** argv) {
  return checksum_submit::runToTheEnd(argc, argv);
}
