// Identifying what sits at node 128: an EtherCAT/Ethernet communication module (every type of
// the module table, the first-generation DAV modules, the drives with integrated EtherCAT),
// the Profibus module, or the QWV00 expansion board. Each reading fills the fields its window
// shows, by the fields' names, in the order they are read; it stops at the first read that
// must succeed, with that step's message, and then counts as not completed.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tessar {

class ModbusMaster;

struct ModuleReading {
  bool completed = false;
  QString error;  // why it stopped; empty when completed
  // Field name (the window's control) and its new text, in the order read.
  std::vector<std::pair<QString, QString>> fields;
  // Controls shown (true) or hidden (false) by this reading.
  std::vector<std::pair<QString, bool>> visibility;
  // The fieldbus status field shows a fault (red) rather than a state (black).
  std::optional<bool> statusFault;

  // What the updates look at.
  uint32_t status = 0;
  bool bootOnly = false;         // status exactly 0x00000400: no firmware
  bool firstGeneration = false;  // no type register: a DAV module
  uint8_t type = 0;              // high byte of the type register
  uint16_t configuration = 0;
  uint16_t firmwareVersion = 0;

  // The text of a field this reading set; empty when it set none.
  QString field(const QString& name) const;
  // Whether this reading showed (true), hid (false) or left alone (nothing) a control.
  std::optional<bool> shown(const QString& name) const;
  void set(const char* name, const QString& text) { fields.emplace_back(name, text); }
  void show(const char* name, bool visible) { visibility.emplace_back(name, visible); }
};

// The name texts: the bytes in received order up to the first zero, never more than
// 2 × words bytes.
QString RegisterText(const uint8_t* bytes, int words);

// The module table (high byte of 0x40BC): the name and whether it is a drive with integrated
// EtherCAT. Nothing for a code that is not in the table.
struct ModuleType {
  uint8_t code;
  const char* name;
  bool integrated;
};
std::optional<ModuleType> FindModuleType(uint8_t code);

ModuleReading ReadEthernetModule(ModbusMaster& master);
ModuleReading ReadProfibusModule(ModbusMaster& master);
ModuleReading ReadQwv00Board(ModbusMaster& master);

// Texts shared with the messages.
QString VersionText(uint16_t version);  // "V01 r05"
QString ChecksumText(uint16_t value);   // "1A2BH"

}  // namespace tessar
