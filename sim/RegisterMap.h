// The 65536 holding registers of a simulated drive as cells: what kind each one is, its
// present, factory and stored value, and which part of the drive answers for it. The checks
// that need nothing but the kinds live here too: a register the drive does not have answers
// exception 02, a write to one that only the drive sets answers exception 03, a command
// register reads 0.
//
// A part of the drive claims the registers that it answers for while the map is built; two
// parts claiming one register is a mistake in how the drive is put together, and the second
// claim throws at once rather than leaving one of them silently dead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class RegisterMap {
 public:
  enum class Kind : uint8_t {
    Absent,
    Stored,    // configuration: kept in non-volatile memory by the store command
    Plain,     // writable, lost at a reset
    Fixed,     // read-only constant (identity)
    Computed,  // read-only, the drive computes it
    Command,   // writable, acts when written; reads 0
  };
  struct Cell {
    uint16_t value = 0;
    uint16_t factory = 0;
    uint16_t stored = 0;
    Kind kind = Kind::Absent;
  };

  static constexpr size_t kSize = 0x10000;

  RegisterMap();

  // Gives a register its kind and its factory value (stored and present alike); a register
  // that had a kind before takes the new one.
  void add(int address, Kind kind, uint16_t value = 0);
  // A 32-bit constant, high word first.
  void addFixed32(int address, uint32_t value);
  // Records that `owner` answers for the registers; throws std::logic_error when one of them
  // was claimed before, by another part or by a second one of the same kind.
  void claim(int address, int words, const char* owner);
  // Who claimed a register, empty when nobody did.
  std::string owner(int address) const;

  Cell& operator[](size_t address) { return cells_[address]; }
  const Cell& operator[](size_t address) const { return cells_[address]; }
  size_t size() const { return cells_.size(); }
  std::vector<Cell>::iterator begin() { return cells_.begin(); }
  std::vector<Cell>::iterator end() { return cells_.end(); }
  std::vector<Cell>::const_iterator begin() const { return cells_.begin(); }
  std::vector<Cell>::const_iterator end() const { return cells_.end(); }

  bool has(size_t address) const { return address < kSize && cells_[address].kind != Kind::Absent; }
  // 0 when a master may read the registers, or the exception code.
  uint8_t checkRead(uint16_t address, uint16_t count) const;
  // 0 when a master may write the registers as far as their kinds go, or the exception code.
  uint8_t checkWrite(uint16_t address, uint16_t count) const;
  // The registers as a master reads them (no checks).
  void read(uint16_t address, uint16_t count, uint16_t* out) const;
  void write(uint16_t address, uint16_t count, const uint16_t* in);

  // What runs starts: configuration from the stored values, the rest from the factory's.
  void start();

 private:
  std::vector<Cell> cells_;
  std::vector<const char*> owners_;
};

}  // namespace sim
