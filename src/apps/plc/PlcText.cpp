/*
 * Converts UTF-16 text to and from the project file's fixed-width hexadecimal fields, UTF-8 and
 * Latin-1. None of the conversions fails. The UTF decoders replace malformed input with U+FFFD,
 * and ToLatin1 writes '?' for any unit it cannot hold. EncodeHexFields writes exactly the field
 * layout that DecodeHexFields reads back.
 */
#include "apps/plc/PlcText.h"

#include <charconv>

namespace tessar::plc {

namespace {
// Four hex digits and a separator, as EncodeHexFields writes them.
constexpr size_t kFieldWidth = 5;
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}
}  // namespace

std::vector<char16_t> DecodeHexFields(std::string_view line, size_t maxFields) {
  std::vector<char16_t> codes;
  for (size_t at = 0; at < line.size() && codes.size() < maxFields; at += kFieldWidth) {
    const std::string_view field = line.substr(at, kFieldWidth);
    // A line ending that falls on a field boundary ends the decoding without adding a code.
    if (field == "\n" || field == "\r\n") break;
    unsigned value = 0;
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value, 16);
    // Parsing stops at the first non-hex character; a field that is not hexadecimal, or five
    // digits above 0xFFFF such as "12345", gives code 0.
    codes.push_back(ec == std::errc{} && value <= 0xFFFF ? static_cast<char16_t>(value) : 0);
    (void)ptr;
  }
  return codes;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Combines a pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the number of continuation bytes: 0xxxxxxx 0, 110xxxxx 1, 1110xxxx 2,
    // 11110xxx 3; a continuation byte or 0xF8 and above gives -1.
    int more = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // A sequence cut off by the end replaces only its lead byte, and decoding goes on with the
    // next byte.
    if (more < 0 || (more > 0 && i + static_cast<size_t>(more) >= text.size())) {
      AppendUtf16(out, more == 0 ? b : kReplacement);
      ++i;
      continue;
    }
    // Masks off the length prefix: for C3 A9 it is 0x03, and with 0x29 appended the result is
    // 0xE9.
    char32_t c = more == 0 ? b : b & (0x3F >> more);
    bool ok = true;
    for (int k = 1; k <= more; ++k) {
      const auto n = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((n & 0xC0) != 0x80) ok = false;
      c = c << 6 | (n & 0x3F);
    }
    if (!ok || c > 0x10FFFF) {
      AppendUtf16(out, kReplacement);
      // Only the lead byte is consumed, so the bytes after it are read again as possible starts.
      ++i;
      continue;
    }
    AppendUtf16(out, c);
    i += static_cast<size_t>(more) + 1;
  }
  return out;
}

std::string ToLatin1(std::u16string_view text) {
  std::string out;
  for (char16_t u : text)
    out += u <= 0xFF ? static_cast<char>(u) : '?';
  return out;
}

std::string EncodeHexFields(std::u16string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char16_t u : text) {
    // Every unit becomes four uppercase digits and a blank, so u"A" gives "0041 ".
    for (int shift = 12; shift >= 0; shift -= 4)
      out += kDigits[(u >> shift) & 0xF];
    out += ' ';
  }
  return out;
}

}  // namespace tessar::plc
