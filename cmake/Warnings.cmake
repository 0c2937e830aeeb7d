# Warning flags for every target of the project, listed once.
set(CHECKSUM_SUBMIT_WARNINGS -Wall -Wextra -Wpedantic)
