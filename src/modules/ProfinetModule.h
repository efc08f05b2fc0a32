// The ProfiNET interface of a Varello drive, at the drive's own node id: reading what it
// reports, storing a new IP or MAC address, and getting it ready for a firmware update that
// an outside loader program carries out over the network.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "comm/ModbusMaster.h"

namespace tessar {

class Delays;

// What a Read got, register by register; it ends at the first failed read.
struct ProfinetReading {
  std::optional<uint16_t> firmware;
  std::optional<uint16_t> productCode;
  std::optional<uint32_t> ip;
  std::array<std::optional<uint16_t>, 3> mac;  // bytes 1/0, 3/2, 5/4, high byte first
  std::optional<uint16_t> status;
  std::optional<int32_t> updateTime;
  bool complete = false;
};

ProfinetReading ReadProfinet(ModbusMaster& master, int node);

// "V01 r03" for 0x0103.
QString ProfinetFirmwareText(uint16_t version);
QString HexWordText(uint16_t value);  // four upper-case digits
// The four bytes, byte 3 first, in decimal.
QStringList IpByteTexts(uint32_t ip);
// Two upper-case hexadecimal digits.
QString HexByteText(uint8_t value);

// The address in the four fields (byte 3 first): each a decimal number 0..255. Nothing, with
// the message in *error, when a field is empty or holds anything else.
std::optional<uint32_t> ParseIpFields(const QStringList& fields, QString* error);
// The address in the six fields (byte 5 first): each a hexadecimal byte, 1 or 2 digits.
std::optional<std::array<uint8_t, 6>> ParseMacFields(const QStringList& fields, QString* error);

// 0 stored, 1 failed.
int StoreProfinetIp(ModbusMaster& master, int node, uint32_t ip);
// Writes bytes 1/0, then 3/2, then 5/4 (`mac` is byte 0 first). 0 when all three were
// stored, else the number of the write that failed (1..3); the words before it stay written.
int StoreProfinetMac(ModbusMaster& master, int node, const std::array<uint8_t, 6>& mac);

// The loader program that updates the interface's firmware over the network: a path kept in
// the program's settings file, with no default.
QString ProfinetLoaderPath(const QString& settingsPath);
inline constexpr char kProfinetLoaderKey[] = "ProfiNET/FirmwareLoader";
// Its arguments: the firmware file, the interface's address as the fields hold it, joined by
// dots, and 999.
QStringList ProfinetLoaderArguments(const QString& firmwarePath, const QStringList& ipFields);

enum class ProfinetUpdateOutcome {
  Started,
  NoLoader,       // no loader in the settings, or not a program that can run
  NotPresent,     // the interface did not answer
  CommandFailed,  // the drive refused the update command
  LoaderFailed,   // the loader could not be started
};

// Reads the interface once, sends the update command, waits 500 ms and starts the loader
// (without a shell, not waited for). `start` starts a program detached; the program's is
// QProcess::startDetached.
ProfinetUpdateOutcome StartProfinetUpdate(
    ModbusMaster& master, const Delays& delays, int node, const QString& loader,
    const QStringList& arguments,
    const std::function<bool(const QString&, const QStringList&)>& start = {});

}  // namespace tessar
