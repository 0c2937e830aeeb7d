/*
 * Compares two registration lists as sorted multisets of lines, then explains what is left over.
 * set_difference on the sorted lines gives the lines only the current list has (added) and those
 * only the sealed one has (missing), counting duplicates. pairChanged then matches missing lines
 * with added ones, first by channel and checksum, then by time and channel, and moves each pair to
 * changed.
 */
#include "registry/formats/seal_difference.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace checksum_submit {

namespace {

std::vector<std::string> sortedLines(std::string_view list) {
  std::vector<std::string> lines;
  while (!list.empty()) {
    const auto end = list.find('\n');
    lines.emplace_back(list.substr(0, end));
    // A last line without a line feed is still taken; the line feed itself is dropped from every
    // line.
    list.remove_prefix(end == list.npos ? list.size() : end + 1);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// "CHANNEL CHECKSUM" of a line "TIME CHANNEL CHECKSUM".
std::string_view withoutTime(std::string_view line) {
  const auto blank = line.find(' ');
  return blank == line.npos ? line : line.substr(blank + 1);
}

// "TIME CHANNEL" of a line "TIME CHANNEL CHECKSUM".
std::string_view withoutChecksum(std::string_view line) {
  return line.substr(0, line.rfind(' '));
}

// Pairs each line left in `missing` with an unpaired line of `added` that has the same
// `part`, moving both into `changed`.
template <typename Part>
void pairChanged(SealDifference& difference, Part part) {
  // The multimap holds every added line with a given part; erase removes only the matched entry,
  // so duplicates pair one to one.
  std::multimap<std::string_view, std::size_t> addedByPart;
  for (std::size_t i = 0; i < difference.added.size(); ++i) {
    addedByPart.emplace(part(difference.added[i]), i);
  }
  std::vector<bool> paired(difference.added.size());
  std::vector<std::string> stillMissing;
  for (std::string& line : difference.missing) {
    const auto match = addedByPart.find(part(line));
    if (match == addedByPart.end()) {
      stillMissing.push_back(std::move(line));
      continue;
    }
    paired[match->second] = true;
    // The added line is copied, not moved, because the loop below still reads difference.added by
    // index and leaves out the paired ones.
    difference.changed.emplace_back(std::move(line), difference.added[match->second]);
    addedByPart.erase(match);
  }
  std::vector<std::string> stillAdded;
  for (std::size_t i = 0; i < difference.added.size(); ++i) {
    if (!paired[i]) {
      stillAdded.push_back(std::move(difference.added[i]));
    }
  }
  difference.missing = std::move(stillMissing);
  difference.added = std::move(stillAdded);
}

}  // namespace

SealDifference sealDifference(std::string_view sealed, std::string_view current) {
  const std::vector<std::string> before = sortedLines(sealed);
  const std::vector<std::string> now = sortedLines(current);
  SealDifference difference;
  std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                      std::back_inserter(difference.added));
  std::set_difference(before.begin(), before.end(), now.begin(), now.end(),
                      std::back_inserter(difference.missing));
  pairChanged(difference, withoutTime);
  // This pass sees only the lines the first left unpaired, so a line that only moved in time is
  // never also counted as a changed checksum.
  pairChanged(difference, withoutChecksum);
  std::sort(difference.changed.begin(), difference.changed.end());
  return difference;
}

}  // namespace checksum_submit
