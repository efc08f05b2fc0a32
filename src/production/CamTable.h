// A cam table made by the cam editor (".kvCAM"): a 21-byte header, then a record of which the
// cam's options, offset, encoder resolution, maximum position, profile velocity and smoothing
// and its 181 points are used. The customization sends it to a drive that runs a kvPLC
// application: the points scaled to the maximum position at 0x3100.., the parameters through
// the application dictionary, then the store.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shared/CamCommands.h"

namespace tessar {
class AppDictionary;
class Delays;
class ModbusMaster;
}  // namespace tessar

namespace tessar::production {

inline constexpr int kCamPoints = drive::kCamPoints;
inline constexpr size_t kCamHeaderBytes = 21;
inline constexpr size_t kCamRecordBytes = 8846;
inline constexpr int kCamPointsRegister = drive::kCamPointsRegister;

struct CamTable {
  uint16_t options = 0;
  uint32_t offset = 0;
  uint16_t encoderPpr = 0;
  float maxPosition = 0;
  uint32_t maxProfileVelocity = 0;
  uint16_t accelerationSmoothing = 0;
  std::array<double, kCamPoints> points{};

  // The values sent for the points: point / maximum position × 2^21, rounded half away from
  // zero; all 0 when the maximum position is 0.
  std::array<int32_t, kCamPoints> values() const;
};

// The table from a file's bytes, or nothing for another header or a short record.
std::optional<CamTable> ParseCamTable(const std::string& bytes);
// Reads the file, trying every 100 ms up to 30 times while it cannot be opened.
std::optional<CamTable> LoadCamTable(const std::filesystem::path& file);

struct CamSendOptions {
  // The longest wait for the drive's store to end (bit 2 of row 107), each time.
  std::chrono::milliseconds storeWait{10000};
  std::function<bool()> stop;  // asked between accesses; true ends the send as a failure
};

// Sends the table to the drive at `node`; true when every access succeeded and both stores
// ended within their wait.
bool SendCamTable(ModbusMaster& master, int node, const AppDictionary& dictionary,
                  const Delays& delays, const CamTable& table, const CamSendOptions& options = {});

}  // namespace tessar::production
