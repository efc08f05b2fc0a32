/*
 * Runs the QX419 group operations as one Modbus exchange per field, walking a table from
 * Qx419Registers in order. The node is asked for again at each exchange. Values pass through
 * Qx419FromWire and Qx419ToWire, which swap the two registers of 32-bit fields. Each arriving
 * value goes to the caller's Arrived callback.
 */
#include "apps/qx419/Qx419Device.h"

#include "comm/ModbusMaster.h"

namespace tessar {

std::optional<int32_t> Qx419Device::read(const Qx419Field& field) const {
  ReadResult result;
  // Reads field.words registers; a nonzero return from the master is a failure.
  if (master_.ReadNWords(node_(), field.reg, field.words, result) != 0) return std::nullopt;
  return Qx419FromWire(field, result.value);
}

bool Qx419Device::write(const Qx419Field& field, int reg, int32_t value) const {
  const uint32_t wire = Qx419ToWire(field, value);
  // A one-register field sends only the low 16 bits; a two-register field sends the word-swapped
  // 32-bit value as two registers.
  if (field.words == 1) {
    const auto word = static_cast<uint16_t>(wire);
    return master_.WriteNWords(node_(), reg, 1, &word) == 0;
  }
  return master_.WriteNWords(node_(), reg, 2, &wire) == 0;
}

Qx419Outcome Qx419Device::readGroup(std::span<const Qx419Field> fields,
                                    const Arrived& arrived) const {
  for (const Qx419Field& field : fields) {
    const std::optional<int32_t> value = read(field);
    // The outcome names the field's register; values already reported stay reported.
    if (!value) return {false, field.reg};
    if (arrived) arrived(field, value);
  }
  return {};
}

Qx419Outcome Qx419Device::writeGroup(std::span<const Qx419Field> fields,
                                     std::span<const int32_t> values, int offset) const {
  // Stops at the shorter of the two spans; extra fields or values are ignored.
  for (size_t i = 0; i < fields.size() && i < values.size(); ++i) {
    const int reg = fields[i].reg + offset;
    // The failed register includes the offset, e.g. ConfigFlags at register 2 fails as 1002 under
    // the 1000 offset.
    if (!write(fields[i], reg, values[i])) return {false, reg};
  }
  return {};
}

Qx419Outcome Qx419Device::readParameters(const Arrived& arrived) const {
  return readGroup(Qx419Parameters(), arrived);
}

void Qx419Device::readHall(const Arrived& arrived) const {
  // Failures do not stop the loop; the callback gets an empty value and the next field follows.
  for (const Qx419Field& field : Qx419HallFields()) {
    const std::optional<int32_t> value = read(field);
    if (arrived) arrived(field, value);
  }
}

Qx419Outcome Qx419Device::writeParameters(std::span<const int32_t> values) const {
  return writeGroup(Qx419Parameters(), values, kQx419WriteOffset);
}

Qx419Outcome Qx419Device::readCommands(const Arrived& arrived) const {
  return readGroup(Qx419Commands(), arrived);
}

Qx419Outcome Qx419Device::writeCommands(std::span<const int32_t> values) const {
  return writeGroup(Qx419Commands(), values, 0);
}

Qx419Outcome Qx419Device::readStatus(const Arrived& arrived) const {
  return readGroup(Qx419Status(), arrived);
}

}  // namespace tessar
