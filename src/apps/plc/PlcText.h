// The texts of a kvPLC project: its files carry each character as the hexadecimal code of
// one UTF-16 unit in a field of five characters ("0041 0042 "). The program keeps them as
// UTF-16 and shows them as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessar::plc {

// The codes of a line of hex text, one per five-character field, at most `maxFields`. A field
// that does not start with a hexadecimal digit reads as 0.
std::vector<char16_t> DecodeHexFields(std::string_view line, size_t maxFields);

// UTF-16 as UTF-8 (a lone surrogate becomes U+FFFD).
std::string ToUtf8(std::u16string_view text);
// UTF-8 as UTF-16 (a broken sequence becomes U+FFFD).
std::u16string FromUtf8(std::string_view text);
// The text in the 8-bit code page of the drive names: Latin-1, '?' for anything beyond it.
std::string ToLatin1(std::u16string_view text);
// Hex text of `text`: one five-character field per unit, "%04X ".
std::string EncodeHexFields(std::u16string_view text);

}  // namespace tessar::plc
