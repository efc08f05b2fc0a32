/*
 * Reads and writes the simulator's non-volatile memory as line-based text. A "drive NODE PROFILE"
 * line opens a section, and each following line fills that section's NvImage: counters,
 * temperatures, error history, registers, objects, boot flag, flash, PLC program, cam table and a
 * flash checksum. Reading is all-or-nothing: any bad line empties the sections and reports
 * path:line and the reason. writeNvState emits the same line forms in an order readNvState's
 * checks accept, into a ".tmp" file that is then renamed over the path.
 */
#include "sim/NvState.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "shared/FirmwareTags.h"
#include "sim/BootLoader.h"

namespace sim {

namespace {

// The whole text must be one number in `base` that fits T: empty text, a sign '+', spaces or "12x"
// all give false.
template <typename T>
bool parse(const std::string& text, T* value, int base = 10) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Four uppercase hex digits of the low 16 bits: 0x1A gives "001A".
std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

// Flash is written 64 bytes a line; the PLC program is 128 lines of 64 bytes (8192 bytes); the cam
// table has up to 181 points, 16 a line.
constexpr size_t kFlashLineBytes = 64;
constexpr size_t kPlcLineBytes = 64;
constexpr size_t kPlcProgramBytes = 128 * kPlcLineBytes;
constexpr size_t kCamLinePoints = 16;
constexpr size_t kCamPoints = 181;

// Two uppercase digits a byte, high nibble first: 0x0F gives "0F".
std::string hexBytes(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

// Bytes written as hexadecimal digits, two a byte; false when the text is not such bytes.
bool parseHexBytes(const std::string& text, std::vector<uint8_t>* bytes) {
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned byte = 0;
    if (!parse(text.substr(i, 2), &byte, 16)) return false;
    bytes->push_back(static_cast<uint8_t>(byte));
  }
  return true;
}

}  // namespace

// A file that does not exist (ENOENT) counts as empty memory: true with no sections.
bool readNvState(const std::string& path, std::vector<NvSection>* sections, std::string* error) {
  sections->clear();
  std::ifstream file(path);
  if (!file) {
    if (errno == ENOENT) return true;
    if (error != nullptr) *error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  int lineNumber = 0;
  const auto fail = [&](const std::string& reason) {
    if (error != nullptr) *error = path + ":" + std::to_string(lineNumber) + ": " + reason;
    sections->clear();
    return false;
  };
  // A trailing CR is removed for CRLF files; blank lines and lines whose first word starts with
  // '#' are skipped, and the rest is split on whitespace.
  while (std::getline(file, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    std::vector<std::string> args;
    for (std::string word; words >> word;)
      args.push_back(word);
    if (key == "drive") {
      NvSection section;
      // Node numbers 1..247 only.
      if (args.size() != 2 || !parse(args[0], &section.node) || section.node < 1 ||
          section.node > 247) {
        return fail("expected: drive NODE PROFILE");
      }
      section.profile = args[1];
      sections->push_back(std::move(section));
      continue;
    }
    // Every other entry belongs to the last drive line, so one before it fails.
    if (sections->empty()) return fail("'" + key + "' before the first drive line");
    NvImage& image = sections->back().image;
    bool ok = false;
    if (key == "working-time") {
      ok = args.size() == 1 && parse(args[0], &image.workingTime);
    } else if (key == "burn-in-time") {
      ok = args.size() == 1 && parse(args[0], &image.burnInTime);
    } else if (key == "switch-on-count") {
      ok = args.size() == 1 && parse(args[0], &image.switchOnCount);
    } else if (key == "eeprom-write-count") {
      ok = args.size() == 1 && parse(args[0], &image.eepromWriteCount);
    } else if (key == "temperature") {
      ok = args.size() == 3 && parse(args[0], &image.temperatureMin) &&
           parse(args[1], &image.temperatureMax) && parse(args[2], &image.temperatureAverage);
    } else if (key == "error") {
      unsigned code = 0;
      ErrorRecord record;
      // Codes 1..255, and no more than kErrorHistoryRecords error lines a section.
      ok = args.size() == 2 && parse(args[0], &code) && code >= 1 && code <= 255 &&
           parse(args[1], &record.time) && image.errors.size() < kErrorHistoryRecords;
      record.code = static_cast<uint8_t>(code);
      if (ok) image.errors.push_back(record);
    } else if (key == "register") {
      unsigned address = 0;
      unsigned value = 0;
      // Address and value are hex, each at most 0xFFFF; a repeated address keeps the last value.
      ok = args.size() == 2 && parse(args[0], &address, 16) && address <= 0xFFFF &&
           parse(args[1], &value, 16) && value <= 0xFFFF;
      if (ok) image.registers[static_cast<uint16_t>(address)] = static_cast<uint16_t>(value);
    } else if (key == "object") {
      unsigned index = 0;
      unsigned subindex = 0;
      uint32_t value = 0;
      // Form "IIII.SS VALUE" in hex; the key is index << 8 | subindex, so 6081.00 becomes
      // 0x608100.
      const size_t dot = args.empty() ? std::string::npos : args[0].find('.');
      ok = args.size() == 2 && dot != std::string::npos &&
           parse(args[0].substr(0, dot), &index, 16) && index <= 0xFFFF &&
           parse(args[0].substr(dot + 1), &subindex, 16) && subindex <= 0xFF &&
           parse(args[1], &value, 16);
      if (ok) image.objects[index << 8 | subindex] = value;
    } else if (key == "boot") {
      unsigned boot = 0;
      ok = args.size() == 1 && parse(args[0], &boot) && boot <= 1;
      image.boot = boot == 1;
    } else if (key == "flash") {
      // The lines follow one another from offset 0 up, each a whole line but the last.
      size_t offset = 0;
      std::vector<uint8_t> bytes;
      // Offsets must follow on from the bytes read so far and be multiples of 64, so only the last
      // line may be short: after a 40-byte line at 0 the next offset would have to be 40, which is
      // not a multiple of 64.
      ok = args.size() == 2 && parse(args[0], &offset, 16) && offset == image.flash.size() &&
           offset % kFlashLineBytes == 0 && parseHexBytes(args[1], &bytes) && !bytes.empty() &&
           bytes.size() <= kFlashLineBytes &&
           offset + bytes.size() <= tessar::firmware::kMaxImageSize;
      if (ok) image.flash.insert(image.flash.end(), bytes.begin(), bytes.end());
    } else if (key == "plc") {
      size_t offset = 0;
      std::vector<uint8_t> bytes;
      // Each PLC line is exactly 64 bytes, in order, up to 8192 bytes in all.
      ok = args.size() == 2 && parse(args[0], &offset, 16) && offset == image.plcProgram.size() &&
           parseHexBytes(args[1], &bytes) && bytes.size() == kPlcLineBytes &&
           offset + bytes.size() <= kPlcProgramBytes;
      if (ok) image.plcProgram.insert(image.plcProgram.end(), bytes.begin(), bytes.end());
    } else if (key == "cam") {
      size_t index = 0;
      // The hex index must equal the points read so far. Each value is exactly eight hex digits
      // and is stored as an int32 bit pattern, so FFFFFFFF becomes -1.
      ok = args.size() >= 2 && args.size() <= kCamLinePoints + 1 && parse(args[0], &index, 16) &&
           index == image.camTable.size() && index + args.size() - 1 <= kCamPoints;
      for (size_t i = 1; ok && i < args.size(); ++i) {
        uint32_t value = 0;
        ok = args[i].size() == 8 && parse(args[i], &value, 16);
        image.camTable.push_back(static_cast<int32_t>(value));
      }
    } else if (key == "flash-checksum") {
      unsigned checksum = 0;
      // Checked against the flash read so far, so it must come after the flash lines; the writer
      // puts it last in the section.
      ok = args.size() == 1 && parse(args[0], &checksum, 16) &&
           checksum == flashChecksum(image.flash.data(), image.flash.size());
    } else {
      return fail("unknown entry '" + key + "'");
    }
    if (!ok) return fail("bad " + key + " line");
  }
  // bad() tells a read error from the normal end of the file.
  if (file.bad()) return fail(std::strerror(errno));
  return true;
}

bool writeNvState(const std::string& path, const std::vector<NvSection>& sections,
                  std::string* error) {
  std::ostringstream text;
  // A comment line, which the reader skips.
  text << "# tessar-sim non-volatile memory: one section per drive (see tessar-sim --help)\n";
  for (const NvSection& section : sections) {
    const NvImage& image = section.image;
    // The counters and temperatures are written for every section, even when zero.
    text << "\ndrive " << section.node << ' ' << section.profile << '\n'
         << "working-time " << image.workingTime << '\n'
         << "burn-in-time " << image.burnInTime << '\n'
         << "switch-on-count " << image.switchOnCount << '\n'
         << "eeprom-write-count " << image.eepromWriteCount << '\n'
         << "temperature " << image.temperatureMin << ' ' << image.temperatureMax << ' '
         << image.temperatureAverage << '\n';
    for (const ErrorRecord& record : image.errors)
      text << "error " << unsigned{record.code} << ' ' << record.time << '\n';
    for (const auto& [address, value] : image.registers)
      text << "register " << hex4(address) << ' ' << hex4(value) << '\n';
    for (const auto& [key, value] : image.objects) {
      char line[40];
      // The key is split back into index and subindex, the inverse of the reader.
      std::snprintf(line, sizeof line, "object %04X.%02X %08X\n", key >> 8, key & 0xFFu, value);
      text << line;
    }
    if (image.boot) text << "boot 1\n";
    for (size_t offset = 0; offset < image.flash.size(); offset += kFlashLineBytes) {
      char start[24];
      std::snprintf(start, sizeof start, "%04zX", offset);
      const size_t end = std::min(image.flash.size(), offset + kFlashLineBytes);
      text << "flash " << start << ' ' << hexBytes(&image.flash[offset], end - offset) << '\n';
    }
    // Only whole 64-byte PLC lines are written.
    for (size_t offset = 0; offset + kPlcLineBytes <= image.plcProgram.size();
         offset += kPlcLineBytes) {
      char start[24];
      std::snprintf(start, sizeof start, "%04zX", offset);
      text << "plc " << start << ' ' << hexBytes(&image.plcProgram[offset], kPlcLineBytes) << '\n';
    }
    // Sixteen values a line; the last line holds the rest.
    for (size_t index = 0; index < image.camTable.size(); index += kCamLinePoints) {
      char item[32];
      std::snprintf(item, sizeof item, "cam %02zX", index);
      text << item;
      for (size_t i = index; i < std::min(image.camTable.size(), index + kCamLinePoints); ++i) {
        std::snprintf(item, sizeof item, " %08X", static_cast<uint32_t>(image.camTable[i]));
        text << item;
      }
      text << '\n';
    }
    if (!image.flash.empty()) {
      text << "flash-checksum " << hex4(flashChecksum(image.flash.data(), image.flash.size()))
           << '\n';
    }
  }
  // The text goes to a temporary file first, flushed and checked, so a failed write leaves the
  // file at `path` as it was and the temporary file is removed.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << text.str();
    file.flush();
    if (!file) {
      if (error != nullptr) *error = temporary + ": " + std::strerror(errno);
      ::unlink(temporary.c_str());
      return false;
    }
  }
  // rename puts the new file in place of the old one; if it fails, the temporary file is removed.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    if (error != nullptr) *error = path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace sim
