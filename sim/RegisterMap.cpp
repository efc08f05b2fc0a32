/*
 * Keeps one Cell and one owner pointer per holding register. Builders call add, addFixed32 and
 * claim while the map is put together. A request handler then calls checkRead or checkWrite, which
 * return 0 or an exception code, before it calls read or write, which check nothing. start()
 * resets present values from the stored or factory ones. Only the owner pointer is kept, so its
 * text must outlive the map.
 */
#include "sim/RegisterMap.h"

#include <stdexcept>

namespace sim {

namespace {

constexpr uint8_t kIllegalDataAddress = 0x02;
constexpr uint8_t kIllegalDataValue = 0x03;

}  // namespace

RegisterMap::RegisterMap() : cells_(kSize), owners_(kSize, nullptr) {}

void RegisterMap::add(int address, Kind kind, uint16_t value) {
  Cell& cell = cells_[static_cast<size_t>(address)];
  cell.kind = kind;
  // All three values start equal, so start() brings back this value until something changes stored
  // or factory.
  cell.value = cell.factory = cell.stored = value;
}

void RegisterMap::addFixed32(int address, uint32_t value) {
  // The high word goes at address and the low word at address+1: 0x00012345 gives 0x0001 then
  // 0x2345.
  add(address, Kind::Fixed, static_cast<uint16_t>(value >> 16));
  add(address + 1, Kind::Fixed, static_cast<uint16_t>(value & 0xFFFF));
}

void RegisterMap::claim(int address, int words, const char* owner) {
  for (int reg = address; reg < address + words; ++reg) {
    if (reg < 0 || static_cast<size_t>(reg) >= kSize)
      throw std::logic_error(std::string(owner) + " claims a register outside the map");
    // A reference into owners_, so assigning it records the claim in place.
    const char*& held = owners_[static_cast<size_t>(reg)];
    if (held != nullptr) {
      throw std::logic_error(std::string(owner) + " claims register " + std::to_string(reg) +
                             ", which " + held + " answers for");
    }
    held = owner;
  }
}

std::string RegisterMap::owner(int address) const {
  const char* held = owners_[static_cast<size_t>(address)];
  return held != nullptr ? held : "";
}

uint8_t RegisterMap::checkRead(uint16_t address, uint16_t count) const {
  // The sum is widened to 32 bits, so address 0xFFFF with count 2 gives 65537, over kSize, instead
  // of wrapping to a small number.
  if (static_cast<uint32_t>(address) + count > kSize) return kIllegalDataAddress;
  for (uint32_t i = 0; i < count; ++i) {
    if (cells_[address + i].kind == Kind::Absent) return kIllegalDataAddress;
  }
  return 0;
}

uint8_t RegisterMap::checkWrite(uint16_t address, uint16_t count) const {
  // A register that is not there weighs more than one that cannot be written.
  if (const uint8_t code = checkRead(address, count); code != 0) return code;
  for (uint32_t i = 0; i < count; ++i) {
    const Kind kind = cells_[address + i].kind;
    // Stored, Plain and Command registers pass; one read-only register anywhere in the range
    // refuses the whole write.
    if (kind == Kind::Fixed || kind == Kind::Computed) return kIllegalDataValue;
  }
  return 0;
}

void RegisterMap::read(uint16_t address, uint16_t count, uint16_t* out) const {
  for (uint32_t i = 0; i < count; ++i) {
    const Cell& cell = cells_[address + i];
    // A command register reads 0 whatever was last written to it.
    out[i] = cell.kind == Kind::Command ? 0 : cell.value;
  }
}

void RegisterMap::write(uint16_t address, uint16_t count, const uint16_t* in) {
  for (uint32_t i = 0; i < count; ++i)
    cells_[address + i].value = in[i];
}

void RegisterMap::start() {
  for (Cell& cell : cells_) {
    // Fixed, Computed and Command cells keep their present value.
    if (cell.kind == Kind::Stored) cell.value = cell.stored;
    if (cell.kind == Kind::Plain) cell.value = cell.factory;
  }
}

}  // namespace sim
