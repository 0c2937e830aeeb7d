#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace checksum_submit {

// ASCII character classes, whatever the locale says.
bool isAsciiDigit(char c);
bool isAsciiLetter(char c);
bool isAsciiAlphanumeric(char c);
bool isAsciiHexDigit(char c);

// The value of one hexadecimal digit of either case; nothing for any other character.
std::optional<int> hexDigitValue(char c);

// `text` without the blanks (space, tab, CR, LF) at either end.
std::string_view trimBlanks(std::string_view text);

// `text` with ASCII letters in lower case; other bytes unchanged.
std::string toLowerAscii(std::string_view text);

// True when `a` and `b` differ at most in the case of ASCII letters.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Appends `byte` as two lowercase hexadecimal digits, high digit first.
void appendHexByte(std::string& out, unsigned char byte);

// Appends `byte` percent-escaped for an address or a form: "%" and two uppercase digits.
void appendPercentEscape(std::string& out, unsigned char byte);

}  // namespace checksum_submit
