/*
 * Moves the 192-byte .Cfg419 record between a file and typed parameter values. Each accessor first
 * checks with fits that the field's file offset and width lie inside the record. It then reads or
 * writes little-endian bytes: 4 bytes for an integer, 8 for a gain as a double's bit pattern.
 */
#include "apps/qx419/Qx419ConfigFile.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comm/SafeFileWrite.h"

namespace tessar {

namespace {

// A negative offset means the field has no place in the file. Example: offset 184 and size 4 end
// at 188, which fits in 192.
bool fits(const Qx419Field& field, size_t size) {
  return field.fileOffset >= 0 && static_cast<size_t>(field.fileOffset) + size <= kQx419FileSize;
}

// Builds the value from the last byte back to the first: bytes 01 02 03 04 give 0x04030201.
uint64_t loadLittle(const uint8_t* at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | at[i];
  return value;
}

void storeLittle(uint8_t* at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) {
    at[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

}  // namespace

int32_t Qx419Record::integer(const Qx419Field& field) const {
  if (!fits(field, 4)) return 0;
  // The unsigned 32 bits are taken as signed, so bytes FF FF FF FF read as -1.
  return static_cast<int32_t>(static_cast<uint32_t>(loadLittle(&bytes[field.fileOffset], 4)));
}

double Qx419Record::gain(const Qx419Field& field) const {
  if (!fits(field, 8)) return 0.0;
  return std::bit_cast<double>(loadLittle(&bytes[field.fileOffset], 8));
}

void Qx419Record::setInteger(const Qx419Field& field, int32_t value) {
  if (fits(field, 4)) storeLittle(&bytes[field.fileOffset], static_cast<uint32_t>(value), 4);
}

void Qx419Record::setGain(const Qx419Field& field, double value) {
  if (fits(field, 8)) storeLittle(&bytes[field.fileOffset], std::bit_cast<uint64_t>(value), 8);
}

std::string Qx419Record::text(const Qx419Field& field, char decimalPoint) const {
  if (field.format == Qx419Format::Gain) return Qx419Real(gain(field), decimalPoint);
  // Hex prints all 32 bits with at least four digits, e.g. 255 shows as "00FF".
  char text[24];
  if (field.format == Qx419Format::Hex)
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(integer(field)));
  else
    std::snprintf(text, sizeof text, "%d", static_cast<int>(integer(field)));
  return text;
}

int ReadQx419File(const std::string& path, Qx419Record& record, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (error != nullptr) *error = std::strerror(errno);
    return -1;
  }
  std::array<uint8_t, kQx419FileSize> read{};
  // A short file gives a smaller count, and only that many bytes are copied. The count is returned
  // even after a read error, with `error` set.
  const size_t count = std::fread(read.data(), 1, read.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed && error != nullptr) *error = "read error";
  std::memcpy(record.bytes.data(), read.data(), count);
  return static_cast<int>(count);
}

bool WriteQx419File(const std::string& path, const Qx419Record& record, std::string* error) {
  return SafeWriteFile(path, record.bytes.data(), record.bytes.size(), error);
}

}  // namespace tessar
