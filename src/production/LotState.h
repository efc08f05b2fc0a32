// A lot of systems customized one after the other: how many are still to do, the next
// position, the lot's customization code and name, and the serial number at each position.
// It lives in two files of the lot folder so that a lot survives a restart of the program:
// "LotTSMOD.txt", the lot report as shown to the operator, and "LotTSMOD.cfg", the state:
//
//   int32 remaining, int32 next position (1-based), 32 bytes lot code, 256 × 32 bytes
//   serial numbers, 16 bytes lot name: 8248 bytes, little-endian, texts zero-terminated.
//
// When the lot is complete its serial numbers go to the delivery lot file, named after the
// date and a sequence number, in the delivery folder.
#pragma once

#include <QDate>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tessar::production {

inline constexpr int kLotMaxSystems = 256;
inline constexpr size_t kLotCodeBytes = 32;
inline constexpr size_t kLotSerialBytes = 32;
inline constexpr size_t kLotNameBytes = 16;
inline constexpr size_t kLotFileBytes =
    4 + 4 + kLotCodeBytes + kLotMaxSystems * kLotSerialBytes + kLotNameBytes;
static_assert(kLotFileBytes == 8248);
inline constexpr const char* kLotReportFile = "LotTSMOD.txt";
inline constexpr const char* kLotStateFile = "LotTSMOD.cfg";
// The lot code shown while no lot is open.
inline constexpr const char* kNoLotCode = "C000000000000";

struct LotState {
  int32_t remaining = 0;  // 0: no lot open
  int32_t position = 1;   // the next system's position
  std::string code;
  std::string name;
  std::array<std::string, kLotMaxSystems> serials;

  bool open() const { return remaining > 0; }
  // Whether `serial` is at one of the positions 1 .. position − 1.
  bool holds(const std::string& serial) const;
};

// The state file's bytes. Texts longer than their field are cut to leave the terminating zero.
std::string LotStateBytes(const LotState& lot);

// The state read from the file's bytes, or nothing (with `why`) for a file of another size,
// a next position below 1, more systems than the lot can hold (position − 1 + remaining above
// 256) or a text without its terminating zero.
std::optional<LotState> ParseLotState(const std::string& bytes, std::string* why = nullptr);

// Both lot files in `folder`: whether they exist, reading, writing (through the safe save)
// and removing them.
bool LotFilesExist(const std::filesystem::path& folder);
struct LotFiles {
  std::string report;
  LotState state;
};
std::optional<LotFiles> LoadLotFiles(const std::filesystem::path& folder, std::string* why);
bool SaveLotFiles(const std::filesystem::path& folder, const LotFiles& files, std::string* why);
void RemoveLotFiles(const std::filesystem::path& folder);

// The report's heading for a new lot: two blank lines, the lot line, two blank lines.
std::string LotReportHeading(const std::string& lotName, int systems, const QDate& date,
                             const std::string& operatorName);
// The report line of a customized system.
std::string LotReportLine(int position, const std::string& serial, const std::string& code,
                          const std::string& firmwareName);

// The name of the next delivery lot file in `folder` for `date`: year − 2000, month, day and
// the first sequence number for which no file "<name>.txt" exists. Nothing when the folder does
// not exist.
std::optional<std::string> NextDeliveryLotName(const std::filesystem::path& folder,
                                               const QDate& date);
// The delivery lot file's content: the serial numbers of positions 1 .. position − 1.
std::string DeliveryLotText(const LotState& lot);

}  // namespace tessar::production
