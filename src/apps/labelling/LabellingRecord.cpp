/*
 * Turns the labelling record into bytes and back, and holds the fixed Read All and Write All
 * tables of (byte offset, index, subindex) entries along with the fields that must not be zero.
 * Each int32 field takes four bytes, lowest byte first, at offset 4 times its position. A
 * labelling file is the header's characters followed directly by those record bytes.
 * LoadLabellingFile checks the header and the body's length before handing the body to setBytes.
 * SaveLabellingFile builds the same layout through bytes() and passes it to SafeWriteFile.
 */
#include "apps/labelling/LabellingRecord.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "comm/SafeFileWrite.h"

namespace tessar::labelling {

namespace {

// clang-format off
constexpr RecordObject kReadAll[] = {
    {0, 0x2100, 0},   {4, 0x2101, 0},   {8, 0x2102, 0},   {12, 0x2103, 0},  {16, 0x2104, 0},
    {20, 0x2105, 0},  {28, 0x2107, 0},  {40, 0x2117, 0},  {84, 0x2111, 0},  {412, 0x211E, 0},
    {404, 0x211C, 0}, {408, 0x211D, 0}, {400, 0x211B, 0}, {384, 0x2108, 0}, {388, 0x2109, 0},
    {52, 0x2119, 0},  {396, 0x211A, 0}, {392, 0x210F, 0}, {48, 0x2118, 0},  {416, 0x2106, 0},
    {88, 0x2112, 0},  {68, 0x2113, 0},  {72, 0x2114, 0},  {76, 0x2115, 0},  {80, 0x2116, 0},
    {44, 0x211F, 0},  {60, 0x210C, 0},  {64, 0x210D, 0},  {332, 0x210E, 0}, {180, 0x2120, 0},
    {184, 0x2121, 0}, {188, 0x2122, 0}, {192, 0x2125, 0}, {196, 0x2126, 0}, {200, 0x2127, 0},
    {204, 0x2128, 0}, {208, 0x2129, 0}, {212, 0x212F, 0}, {232, 0x212A, 0}, {236, 0x212B, 0},
    {240, 0x212C, 0}, {244, 0x212D, 0}, {248, 0x212E, 0}, {376, 0x2123, 0}, {380, 0x2124, 0},
    {220, 0x210B, 0}, {228, 0x2110, 0}, {372, 0x210A, 0},
    {340, 0x3011, 1}, {344, 0x3011, 2}, {348, 0x3011, 3}, {352, 0x3011, 4},
    {356, 0x3012, 1}, {360, 0x3012, 2}, {364, 0x3012, 3}, {368, 0x3012, 4},
    {420, 0x3013, 1}, {424, 0x3013, 2}, {428, 0x3013, 3}, {432, 0x3013, 4},
    {436, 0x3014, 1}, {440, 0x3014, 2}, {444, 0x3014, 3}, {448, 0x3014, 4},
};

// Write All sends the same entries as Read All except 0x211E, 0x2108 and 0x2109, which are only
// read, and it sends 0x211C and 0x211D ahead of 0x2111.
constexpr RecordObject kWriteAll[] = {
    {0, 0x2100, 0},   {4, 0x2101, 0},   {8, 0x2102, 0},   {12, 0x2103, 0},  {16, 0x2104, 0},
    {20, 0x2105, 0},  {28, 0x2107, 0},  {40, 0x2117, 0},  {404, 0x211C, 0}, {408, 0x211D, 0},
    {84, 0x2111, 0},  {400, 0x211B, 0}, {52, 0x2119, 0},  {396, 0x211A, 0}, {392, 0x210F, 0},
    {48, 0x2118, 0},  {416, 0x2106, 0}, {88, 0x2112, 0},  {68, 0x2113, 0},  {72, 0x2114, 0},
    {76, 0x2115, 0},  {80, 0x2116, 0},  {44, 0x211F, 0},  {60, 0x210C, 0},  {64, 0x210D, 0},
    {332, 0x210E, 0}, {180, 0x2120, 0}, {184, 0x2121, 0}, {188, 0x2122, 0}, {192, 0x2125, 0},
    {196, 0x2126, 0}, {200, 0x2127, 0}, {204, 0x2128, 0}, {208, 0x2129, 0}, {212, 0x212F, 0},
    {232, 0x212A, 0}, {236, 0x212B, 0}, {240, 0x212C, 0}, {244, 0x212D, 0}, {248, 0x212E, 0},
    {376, 0x2123, 0}, {380, 0x2124, 0}, {220, 0x210B, 0}, {228, 0x2110, 0}, {372, 0x210A, 0},
    {340, 0x3011, 1}, {344, 0x3011, 2}, {348, 0x3011, 3}, {352, 0x3011, 4},
    {356, 0x3012, 1}, {360, 0x3012, 2}, {364, 0x3012, 3}, {368, 0x3012, 4},
    {420, 0x3013, 1}, {424, 0x3013, 2}, {428, 0x3013, 3}, {432, 0x3013, 4},
    {436, 0x3014, 1}, {440, 0x3014, 2}, {444, 0x3014, 3}, {448, 0x3014, 4},
};
// clang-format on

constexpr NonZeroField kNonZero[] = {
    {offset::G1, "The G1 Pulley parameter must be different to zero!"},
    {offset::G2, "The G2 Pulley parameter must be different to zero!"},
    {offset::Roll, "The Roll Diameter parameter must be different to zero!"},
    {offset::EncPpr, "The Encoder PPR parameter must be different to zero!"},
    {offset::EncDev, "The Encoder Development parameter must be different to zero!"},
    {offset::SpeedMax, "The Speed Max Scale parameter must be different to zero!"},
    {offset::WorkSpeed, "The Working Speed parameter must be different to zero!"},
    {offset::SbsSpeed, "The Step by Step Speed parameter must be different to zero!"},
};

// kFileHeader is used as a character array here, so sizeof counts its trailing zero; subtracting 1
// leaves only the characters, and no terminator is written to or expected in the file.
constexpr size_t kHeaderLength = sizeof kFileHeader - 1;
// The longest first line that is looked at.
constexpr int kMaxLine = 99;

// Lets the unique_ptr close the file on every return path of LoadLabellingFile.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::array<uint8_t, kRecordBytes> LabellingRecord::bytes() const {
  std::array<uint8_t, kRecordBytes> out{};
  // Field i fills bytes 4i to 4i+3, lowest first, whatever the host's byte order: -2 (0xFFFFFFFE)
  // becomes FE FF FF FF.
  for (size_t i = 0; i < fields_.size(); ++i) {
    const auto value = static_cast<uint32_t>(fields_[i]);
    for (size_t b = 0; b < 4; ++b)
      out[4 * i + b] = static_cast<uint8_t>(value >> (8 * b));
  }
  return out;
}

void LabellingRecord::setBytes(std::span<const uint8_t, kRecordBytes> in) {
  for (size_t i = 0; i < fields_.size(); ++i) {
    uint32_t value = 0;
    for (size_t b = 0; b < 4; ++b)
      value |= uint32_t{in[4 * i + b]} << (8 * b);
    fields_[i] = static_cast<int32_t>(value);
  }
}

// Both orders are spans over static tables, valid for the whole run.
std::span<const RecordObject> ReadAllOrder() {
  return kReadAll;
}

std::span<const RecordObject> WriteAllOrder() {
  return kWriteAll;
}

// Only Read All's table is searched; every offset in Write All's table also appears there. An
// offset with no entry gives nullptr.
const RecordObject* FindRecordObject(int byteOffset) {
  for (const RecordObject& object : kReadAll)
    if (object.offset == byteOffset) return &object;
  return nullptr;
}

std::span<const NonZeroField> NonZeroFields() {
  return kNonZero;
}

LoadStatus LoadLabellingFile(const std::string& path, LabellingRecord& record) {
  // Loading never writes: a file that may only be read loads all the same.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return LoadStatus::CannotOpen;
  // The first line, at most 99 characters, as a line of text is read.
  char line[kMaxLine + 1] = {};
  // fgets stops after a newline, which it keeps, or after 99 characters. The body is read from
  // just past whatever fgets consumed.
  if (std::fgets(line, sizeof line, file.get()) == nullptr) return LoadStatus::NotLabellingFile;
  // The match is exact in length too, so a line that is shorter or longer than the header is
  // rejected.
  if (std::string_view(line) != std::string_view(kFileHeader, kHeaderLength))
    return LoadStatus::NotLabellingFile;
  std::array<uint8_t, kRecordBytes> body{};
  // A file that is too short is rejected; bytes after the record are ignored.
  if (std::fread(body.data(), 1, body.size(), file.get()) != body.size())
    return LoadStatus::NotLabellingFile;
  // The record is changed only after every check has passed, so a rejected file leaves it as it
  // was.
  record.setBytes(body);
  return LoadStatus::Loaded;
}

bool SaveLabellingFile(const std::string& path, const LabellingRecord& record, std::string* error) {
  // Same layout that loading expects: the header's characters, then kRecordBytes bytes with
  // nothing between them.
  std::string bytes(kFileHeader, kHeaderLength);
  const auto body = record.bytes();
  bytes.append(reinterpret_cast<const char*>(body.data()), body.size());
  // The result and any error text come straight from SafeWriteFile.
  return SafeWriteFile(path, bytes, error);
}

}  // namespace tessar::labelling
