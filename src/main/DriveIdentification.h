// Connecting to a drive: reading its status, type, versions, serial number and configuration,
// recording its identity and connection flags, choosing its object table, and the texts of
// the "Drive Info" box. The main window's "Connect" and tessar-cli identify share it.
#pragma once

#include <cstdint>
#include <string>

namespace tessar {

class AppState;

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

// Identifies the drive at `node` and, when it answers, marks it connected. On the TCP
// channel the connection is made afresh first. Nothing is shown: the caller presents the
// outcome.
ConnectOutcome ConnectDrive(AppState& app, int node);
// Forgets the drive: clears DriveConnected. The channel stays open.
void DisconnectDrive(AppState& app);

}  // namespace tessar
