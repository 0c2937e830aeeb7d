#include "console/prompt.h"

#include <array>

#include "common/output.h"
#include "console/standard_input.h"
#include "util/utf8.h"

namespace checksum_submit {

namespace {

constexpr std::u32string_view yesAnswers = U"YyTt";

}  // namespace

bool isYesAnswer(std::string_view bytes) {
  return !bytes.empty() &&
         yesAnswers.find(decodeUtf8(bytes).codePoint) != std::u32string_view::npos;
}

bool askQuestion(std::string_view question) {
  if (!question.empty()) {
    writeOut(question);
  }
  // A buffer of its own for every question: whatever this read brings beyond the first
  // character must never reach the next question.
  std::array<char, answerBufferSize> buffer;
  std::size_t received = 0;
  for (;;) {
    const std::size_t n = readStandardInput(buffer.data() + received, buffer.size() - received);
    if (n == 0) {
      break;
    }
    received += n;
    if (!isIncompleteUtf8Prefix(std::string_view(buffer.data(), received))) {
      break;
    }
  }
  if (!question.empty()) {
    writeOut("\n");
  }
  return isYesAnswer(std::string_view(buffer.data(), received));
}

}  // namespace checksum_submit
