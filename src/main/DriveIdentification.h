// Connecting to a drive: reading its status, type, versions, serial number and configuration,
// recording its identity and connection flags, choosing its object table, and the texts of
// the "Drive Info" box. The main window's "Connect" and tessar-cli identify share it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/DriveIdentity.h"

namespace tessar {

class AppState;
class ModbusMaster;
struct LinkState;

inline constexpr const char* kEmptyField = "----";
inline constexpr const char* kFailedField = "????";

// The fields of the "Drive Info" box.
struct DriveInfoTexts {
  std::string model = kEmptyField;
  std::string serialNumber = kEmptyField;
  std::string firmware = kEmptyField;
  std::string checksum = kEmptyField;
  std::string bootVersion = kEmptyField;
  std::string status = kEmptyField;
  std::string configurationCode = kEmptyField;
  std::string temperature = kEmptyField;
  std::string voltage = kEmptyField;
};

struct ConnectOutcome {
  bool connected = false;
  std::string error;  // the message to show when not connected
  DriveInfoTexts info;
  // Bit 8 of the drive register: the drive is in an emergency condition.
  bool emergency = false;
};

// "V01 r0A": the high byte is the version, the low byte the revision.
std::string VersionText(uint32_t word);
// The model text for a drive type and subtype read from 0x40BC ("PKR02 (01)", "ZRB (03)").
std::string ModelText(uint32_t type, uint32_t subtype);
// The configuration-code symbol of the 32-bit option word: "0" for none, one of the 34
// symbols for exactly one bit, "Z" for all bits, "?" for anything else.
char OptionSymbol(uint32_t optionWord);

// Drive_Register and Drive_Register_Extended.
inline constexpr int kDriveRegister = 0x1202;
inline constexpr int kDriveRegisterExt = 0x1206;
// Bit 8 of the drive register: the drive is in an emergency condition.
inline constexpr uint32_t kEmergencyBit = 0x100;

// Temperature and supply voltage: in the 0x31xx block on the N682 boards.
int TemperatureRegister(bool n682Board);
int VoltageRegister(bool n682Board);
int TemperatureRegister(const LinkState& link);
int VoltageRegister(const LinkState& link);

// Reads one register that the drive may lack, while `present` says it has it: a read that
// fails clears `present` and leaves 0. Safe on any thread (a result of its own).
void ReadFlaggedRegister(ModbusMaster& master, int node, int reg, bool& present, uint32_t& value);
// Reads the drive register and the extended one into the identity, each while its flag says
// the drive has it.
void ReadDriveRegisters(AppState& app, int node);

// The connection flags of LinkState that an identification sets.
struct ConnectionFlags {
  int32_t NodeId = 1;
  bool DriveConnected = false;
  bool HasDriveRegister = false;
  bool HasDriveRegisterExt = false;
  bool HasStatusWord2 = false;
  bool HasAnalogIn = false;
  bool IsK7BBoard = false;
  bool IsN682Board = false;
};

// An identification in two halves, so that its reads can run on a worker while the windows
// go on reading the records: IdentificationStart copies what it starts from on the thread
// that owns the records, IdentifyDrive reads the drive against those copies (on any thread,
// through the master's forms with a result of their own), and RecordIdentification records
// what it found, back on the owning thread.
struct IdentificationRecords {
  int node = 1;
  bool tcpChannel = false;  // the connection is made afresh first
  bool offline = false;
  DriveIdentity identity;
  ConnectionFlags flags;
  // The object table the drive's kind asks for; nothing keeps the current one.
  std::optional<int> objectTable;
  ConnectOutcome outcome;
};

IdentificationRecords IdentificationStart(const AppState& app, int node);
void IdentifyDrive(ModbusMaster& master, IdentificationRecords& records);
ConnectOutcome RecordIdentification(AppState& app, const IdentificationRecords& records);

// Identifies the drive at `node` and, when it answers, marks it connected: the three halves
// above on the caller's thread. On the TCP channel the connection is made afresh first.
// Nothing is shown: the caller presents the outcome.
ConnectOutcome ConnectDrive(AppState& app, int node);
// Forgets the drive: clears DriveConnected. The channel stays open.
void DisconnectDrive(AppState& app);

}  // namespace tessar
