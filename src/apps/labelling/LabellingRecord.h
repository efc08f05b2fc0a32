// The labelling application's parameter record: 452 bytes, 113 little-endian signed 32-bit
// fields, each at a fixed offset and most of them a copy of one entry of the drive's object
// dictionary. It is the labelling window's working copy and, byte for byte, the body of a
// labelling configuration file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tessar::labelling {

inline constexpr int kRecordFields = 113;
inline constexpr int kRecordBytes = kRecordFields * 4;
// Both variants of the application write this header.
inline constexpr char kFileHeader[] = "LABELLING Z771\n";

// Offsets of the fields that the program itself works with.
namespace offset {
inline constexpr int G1 = 0;
inline constexpr int G2 = 4;
inline constexpr int Roll = 8;
inline constexpr int EncPpr = 12;
inline constexpr int EncDev = 16;
inline constexpr int SpeedMax = 28;
inline constexpr int ElecGearConf = 44;
inline constexpr int InputConf = 60;
inline constexpr int LayoutConfig = 64;
inline constexpr int WorkSpeed = 84;
inline constexpr int SbsSpeed = 88;
inline constexpr int BufferSteps = 128;  // the 8 of the label-length computation
inline constexpr int BufferTurn = 132;   // the 50 of the label-length computation
inline constexpr int Flags = 332;
inline constexpr int AdjLabFactor = 372;
}  // namespace offset

class LabellingRecord {
 public:
  int32_t at(int byteOffset) const { return fields_.at(static_cast<size_t>(byteOffset / 4)); }
  void set(int byteOffset, int32_t value) {
    fields_.at(static_cast<size_t>(byteOffset / 4)) = value;
  }
  uint32_t flags() const { return static_cast<uint32_t>(at(offset::Flags)); }
  void setFlags(uint32_t flags) { set(offset::Flags, static_cast<int32_t>(flags)); }
  void clear() { fields_.fill(0); }

  // The 452 bytes, each field little-endian.
  std::array<uint8_t, kRecordBytes> bytes() const;
  void setBytes(std::span<const uint8_t, kRecordBytes> bytes);

  bool operator==(const LabellingRecord&) const = default;

 private:
  std::array<int32_t, kRecordFields> fields_{};
};

// One field that is a copy of a dictionary entry.
struct RecordObject {
  int offset;
  uint16_t index;
  uint8_t subindex;
};

// Read All reads these, in this order.
std::span<const RecordObject> ReadAllOrder();
// Write All writes these, in this order (the low working speed, the low production speed and
// the production speed are left out: the drive sets them on its own).
std::span<const RecordObject> WriteAllOrder();
// The field's entry, or nullptr.
const RecordObject* FindRecordObject(int byteOffset);

// A field that must not be 0 and the warning that says so.
struct NonZeroField {
  int offset;
  const char* warning;
};
std::span<const NonZeroField> NonZeroFields();

// A labelling configuration file.
enum class LoadStatus { Loaded, CannotOpen, NotLabellingFile };
// Reads the file (opened read-only) into `record`; anything but Loaded leaves it as it was.
LoadStatus LoadLabellingFile(const std::string& path, LabellingRecord& record);
// The header and the record, replacing the file through a temporary one so that a failed save
// keeps the old file. False with the reason in `error`.
bool SaveLabellingFile(const std::string& path, const LabellingRecord& record,
                       std::string* error = nullptr);

}  // namespace tessar::labelling
