/*
 * Reads a cam-editor file into a CamTable and sends the table to a drive. ParseCamTable checks the
 * header, then pulls each field little-endian from fixed offsets of the record that follows;
 * LoadCamTable retries opening the file first. SendCamTable writes the scaled points in two-word
 * pairs, then the parameter rows through the application dictionary, ending with the store
 * request. It then waits for the store to finish, requests the cam-table store, and waits again.
 * The optional stop callback is asked before every access and turns the send into a failure.
 */
#include "production/CamTable.h"

#include <QThread>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/Delays.h"
#include "apps/dictionary/AppDictionary.h"
#include "comm/ModbusMaster.h"
#include "shared/DriveCommands.h"

namespace tessar::production {

namespace {

// The array holds the visible header plus its terminating zero, 21 bytes in all, so the memcmp in
// ParseCamTable compares the zero too.
constexpr char kCamHeader[kCamHeaderBytes] = "RQX CAM EDITOR V1.0\n";  // and its zero
// Offsets in the record.
constexpr size_t kOptionsAt = 0;
constexpr size_t kOffsetAt = 6;
constexpr size_t kPprAt = 10;
constexpr size_t kMaxPositionAt = 14;
constexpr size_t kVelocityAt = 30;
constexpr size_t kSmoothingAt = 34;
constexpr size_t kPointsAt = 5958;
// This guarantees that the last point read by ParseCamTable lies inside the record.
static_assert(kPointsAt + kCamPoints * 8 <= kCamRecordBytes);

// The drive's busy bit while it stores.
constexpr uint32_t kStoreBusyBit = 0x4;
constexpr int kBusyPollMs = 250;

template <typename T>
T Get(const char* record, size_t at) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, record + at, sizeof(T));
  uint64_t bits = 0;
  for (size_t i = sizeof(T); i-- > 0;)
    bits = bits << 8 | bytes[i];
  if constexpr (sizeof(T) == 2) return static_cast<T>(bits);
  if constexpr (sizeof(T) == 4) return std::bit_cast<T>(static_cast<uint32_t>(bits));
  if constexpr (sizeof(T) == 8) return std::bit_cast<T>(bits);
}

int32_t RoundAway(double value) {
  // 2.5 gives 3 and -2.5 gives -3.
  return static_cast<int32_t>(std::round(value));  // std::round rounds half away from zero
}

}  // namespace

std::array<int32_t, kCamPoints> CamTable::values() const {
  std::array<int32_t, kCamPoints> out{};
  // A zero maximum would divide by zero, so every value stays 0.
  if (maxPosition == 0) return out;
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = RoundAway(points[i] / static_cast<double>(maxPosition) * 2097152.0);
  return out;
}

std::optional<CamTable> ParseCamTable(const std::string& bytes) {
  // The size is checked before memcmp and every read, so no read passes the buffer end. Bytes
  // beyond the record are ignored.
  if (bytes.size() < kCamHeaderBytes + kCamRecordBytes) return std::nullopt;
  if (std::memcmp(bytes.data(), kCamHeader, kCamHeaderBytes) != 0) return std::nullopt;
  const char* record = bytes.data() + kCamHeaderBytes;
  CamTable table;
  table.options = Get<uint16_t>(record, kOptionsAt);
  table.offset = Get<uint32_t>(record, kOffsetAt);
  table.encoderPpr = Get<uint16_t>(record, kPprAt);
  table.maxPosition = Get<float>(record, kMaxPositionAt);
  table.maxProfileVelocity = Get<uint32_t>(record, kVelocityAt);
  table.accelerationSmoothing = Get<uint16_t>(record, kSmoothingAt);
  for (size_t i = 0; i < table.points.size(); ++i)
    table.points[i] = Get<double>(record, kPointsAt + 8 * i);
  return table;
}

std::optional<CamTable> LoadCamTable(const std::filesystem::path& file) {
  // Only a failure to open retries, 100 ms apart, so there are at most 29 pauses. Once the file
  // opens, the parse result is returned even if it is empty.
  for (int attempt = 0; attempt < 30; ++attempt) {
    if (attempt > 0) QThread::msleep(100);
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::string bytes;
    bytes.resize(kCamHeaderBytes + kCamRecordBytes);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Shrinking to the bytes actually read makes a short file fail the size check in
    // ParseCamTable.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return ParseCamTable(bytes);
  }
  return std::nullopt;
}

bool SendCamTable(ModbusMaster& master, int node, const AppDictionary& dictionary,
                  const Delays& delays, const CamTable& table, const CamSendOptions& options) {
  // An empty stop function never stops the send.
  const auto stopped = [&options] { return options.stop && options.stop(); };
  const std::array<int32_t, kCamPoints> values = table.values();
  for (size_t i = 0; i < values.size(); ++i) {
    if (stopped()) return false;
    // The cast keeps a negative value's two's complement pattern. Point i goes to the points
    // register plus 2*i, so 181 points span 362 registers; the first failed write ends the send,
    // leaving the earlier points written.
    uint32_t value = static_cast<uint32_t>(values[i]);
    if (master.WriteNWords(node, kCamPointsRegister + 2 * static_cast<int>(i), 2, &value) != 0)
      return false;
  }
  // The store signature comes last, so the drive stores only after every parameter is written.
  // Maximum position and offset are sent times 128, rounded: 360.0 gives 46080.
  const struct {
    int row;
    uint32_t value;
  } rows[] = {
      {kRowCamMaxPosition,
       static_cast<uint32_t>(RoundAway(static_cast<double>(table.maxPosition) * 128.0))},
      {kRowCamOffset, static_cast<uint32_t>(RoundAway(static_cast<double>(table.offset) * 128.0))},
      {kRowCamOptions, table.options},
      {kRowCamInternalEncoderPpr, table.encoderPpr},
      {kRowCamMaxProfileVelocity, table.maxProfileVelocity},
      {kRowCamAccelerationSmoothing, table.accelerationSmoothing},
      {kRowStoreParameters, drive::kStoreSignature},
  };
  for (const auto& row : rows) {
    if (stopped()) return false;
    if (dictionary.WriteRow(master, node, row.row, row.value) != 0) return false;
  }
  // Waits for the store to end: bit 2 of row 107 clear, read every 250 ms, within the bound.
  const auto storeEnded = [&] {
    // The deadline is taken per call, so each of the two waits gets the whole storeWait.
    const auto deadline = std::chrono::steady_clock::now() + options.storeWait;
    for (;;) {
      if (stopped()) return false;
      uint32_t status = 0;
      if (dictionary.ReadRow(master, node, kRowDriveRegisterExtended, status) != 0) return false;
      // A failed read or a passed deadline gives false, the same as a stop.
      if ((status & kStoreBusyBit) == 0) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      delays.wait(kBusyPollMs);
    }
  };
  if (!storeEnded()) return false;
  // The cam-table store is requested only after the first store has ended, and then it is waited
  // for in the same way.
  if (dictionary.WriteRow(master, node, kRowStoreParameters, drive::kStoreCamTable) != 0)
    return false;
  return storeEnded();
}

}  // namespace tessar::production
