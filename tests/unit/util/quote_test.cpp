#include "util/quote.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

TEST(QuoteText, EscapesWhatCantBePrinted) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"https://h/a b", R"("https://h/a b")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"%zz", R"("%zz")"},
      {"zażółć", R"("zażółć")"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // U+1F600, printable
      // Bytes that are not valid UTF-8: each on its own.
      {"a\xff", R"("a\xff")"},
      {"\xc3", R"("\xc3")"},
      {"\xc3(", R"("\xc3(")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      // Valid characters that can't be printed.
      {"\xc2\x85", R"("\u0085")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xc2\xad", R"("\u00ad")"},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xe2\x80\xae", R"("\u202e")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xee\x80\x80", R"("\ue000")"},
      {"\xef\xbf\xbf", R"("\uffff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      // Drawn as blanks or as nothing.
      {"\xe3\x85\xa4\xe2\xa0\x80", R"("\u3164\u2800")"},
      {"1\xef\xb8\x80", R"("1\ufe00")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteText(c.text), c.quoted) << c.quoted;
  }
}

TEST(QuoteShortened, QuotesTheStartOfALongText) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"abc", R"("abc")"},
      {"abcd", R"("abc…")"},
      {"a\x1b[31m", R"("a\x1b[…")"},
      // "ż" is two bytes: it is left out whole rather than cut.
      {"abżółć", R"("ab…")"},
      {"a\xff\xfe\xfd", R"("a\xff\xfe…")"},
      {"\x80\x80\x80\x80\x80", R"("\x80\x80\x80…")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteShortened(c.text, 3), c.quoted) << c.quoted;
  }
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

TEST(TerminalSafeText, ShowsWhatWouldActOnTheTerminal) {
  const struct {
    std::string text;
    std::string shown;
    LineFeeds lineFeeds = LineFeeds::kept;
  } cases[] = {
      // The forgery: a failure redrawn as a success.
      {"\r\x1b[2KOK! Odpowiedź serwera: przyjęto", R"(\r\x1b[2KOK! Odpowiedź serwera: przyjęto)"},
      {"linia 1\r\nlinia 2\n\tdalej\n", "linia 1\r\nlinia 2\n\tdalej\n"},
      {"koniec\r", R"(koniec\r)"},
      {"\r\r\n", "\\r\r\n"},
      {std::string("\x00\x07\x08\x0b\x0c\x7f", 6), R"(\x00\a\b\v\f\x7f)"},
      // OSC 52 (clipboard) and a title, ended by BEL and by ST.
      {"\x1b]52;c;cHduZWQ=\x07", R"(\x1b]52;c;cHduZWQ=\a)"},
      {"\x1b]0;tytul\x1b\\", R"(\x1b]0;tytul\x1b\)"},
      // C1 controls: CSI and OSC written as UTF-8, and as lone bytes.
      {"\xc2\x9b"
       "6n \xc2\x9d"
       "0;x\xc2\x9c",
       R"(\u009b6n \u009d0;x\u009c)"},
      {"\x9b"
       "6n",
       R"(\x9b6n)"},
      // Printable text, quotes, backslashes and invalid UTF-8 beyond C1 stay as they are.
      {"zażółć \"\\x1b\" \xff\xfe\xc3(", "zażółć \"\\x1b\" \xff\xfe\xc3("},
      // Within a line, line breaks show as escapes.
      {"a\r\nb\n\tc", "a\\r\\nb\\n\tc", LineFeeds::escaped},
      // Characters that reorder or hide text: a sender turned around by an override, the
      // isolates and marks, separators, joiners, a byte order mark, other spaces.
      {"\xe2\x80\xae"
       "evil\xe2\x80\xac+48600100200",
       R"(\u202eevil\u202c+48600100200)"},
      {"\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
       R"(\u2066\u2069\u200e\u200f\u061c)"},
      {"\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\x8b\xe2\x80\x8d\xef\xbb\xbf",
       R"(\u2028\u2029\u200b\u200d\ufeff)"},
      {"\xc2\xa0\xe3\x80\x80\xe3\x85\xa4", R"(\u00a0\u3000\u3164)"},
      // Blanks: short runs stay; one that could span more than 16 columns is shown whole.
      {std::string("a") + std::string(16, ' ') + "b\t\tc",
       std::string("a") + std::string(16, ' ') + "b\t\tc"},
      {std::string("a") + std::string(17, ' ') + "b",
       std::string("a") + repeated("\\x20", 17) + "b"},
      {"a\t\t b", R"(a\t\t\x20b)"},
      {std::string(150, ' ') + "OK!\n" + std::string(20, ' '),
       repeated("\\x20", 150) + "OK!\n" + repeated("\\x20", 20)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminalSafeText(c.text, c.lineFeeds), c.shown) << c.shown;
  }
}

TEST(TerminalSafeVerifiedText, KeepsLayoutAndEmojiButNotControls) {
  const std::string check = "\xe2\x9c\x94";         // U+2714
  const std::string selector = "\xef\xb8\x8f";      // U+FE0F
  const std::string joiner = "\xe2\x80\x8d";        // U+200D
  const std::string man = "\xf0\x9f\x91\xa8";       // U+1F468
  const std::string woman = "\xf0\x9f\x91\xa9";     // U+1F469
  const std::string girl = "\xf0\x9f\x91\xa7";      // U+1F467
  const std::string darkSkin = "\xf0\x9f\x8f\xbf";  // U+1F3FF
  const std::string family = man + joiner + woman + joiner + girl;
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      // A JSON answer's indent, and tabs: the server lays out its own text.
      {"{\n" + std::string(20, ' ') + "\"ok\": true\n}\n\t\t\t\tx",
       "{\n" + std::string(20, ' ') + "\"ok\": true\n}\n\t\t\t\tx"},
      {check + selector + " przyjęto", check + selector + " przyjęto"},
      {family, family},
      {man + darkSkin + joiner + woman, man + darkSkin + joiner + woman},
      {"1" + selector + "\xe2\x83\xa3", "1" + selector + "\xe2\x83\xa3"},  // keycap one
      // Selectors and joiners outside an emoji sequence hide or glue text: escaped.
      {"a" + selector, R"(a\ufe0f)"},
      {check + selector + selector, check + selector + R"(\ufe0f)"},
      {"1" + selector, R"(1\ufe0f)"},
      {man + joiner, man + R"(\u200d)"},
      {man + joiner + "a", man + R"(\u200da)"},
      {"a" + joiner + man, R"(a\u200d)" + man},
      {joiner + joiner, R"(\u200d\u200d)"},
      // Controls and reordering stay escaped.
      {"\r\x1b[2KOK!\xe2\x80\xae" + check, R"(\r\x1b[2KOK!\u202e)" + check},
      {"a\r\nb\xc2\x9b\xc2\xa0", "a\r\nb\\u009b\\u00a0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminalSafeVerifiedText(c.text), c.shown) << c.shown;
  }
}

TEST(TerminalSafeRowText, EscapesTabsAndCutsToTheRow) {
  const struct {
    std::string text;
    std::size_t columns;
    std::string shown;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "a…"},
      {"abcd", 2, "…"},
      {"abcd", 1, ""},
      {"\t\t.OK!", 80, R"(\t\t.OK!)"},
      {"a\t\tb", 6, R"(a\t\tb)"},
      {"a\t\tb", 5, R"(a\t…)"},
      // Blank runs as terminalSafeText, so no long run of spaces either.
      {std::string(15, ' ') + ".", 80, std::string(15, ' ') + "."},
      {std::string(17, ' ') + ".", 80, repeated("\\x20", 17) + "."},
      {"a\xff\xc3(\nb\x1b", 80, R"(a\xff\xc3(\nb\x1b)"},
      // Two cells for each character outside ASCII, the mark's too; never half a character.
      {"zażółć", 10, "zażółć"},
      {"zażółć", 9, "zażó…"},
      {"\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad", 5, "\xe4\xb8\xad…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminalSafeRowText(c.text, c.columns), c.shown) << c.shown << " " << c.columns;
  }
}

TEST(TerminalCells, CountsWideCharactersTwice) {
  EXPECT_EQ(terminalCells(""), 0U);
  EXPECT_EQ(terminalCells("Wystąpił błąd: "), 15U);
  EXPECT_EQ(terminalCells("\xe4\xb8\xad\xf0\x9f\x98\x80"
                          "a"),
            5U);
}

}  // namespace
}  // namespace checksum_submit
