// The QX419's group operations, without widgets: what its service window and tessar-cli do
// with the parameter, Hall, command and status registers, in the order the controller expects
// them. Every value is reported as it arrives, so that a window fills its fields one by one.
//
// Each exchange fills a ReadResult of its own, so the status can be read from a worker while
// the user-interface thread waits for nothing.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "apps/qx419/Qx419Registers.h"

namespace tessar {

class ModbusMaster;

// How a group operation ended: done, or stopped at `failedRegister`.
struct Qx419Outcome {
  bool ok = true;
  int failedRegister = -1;

  explicit operator bool() const { return ok; }
};

class Qx419Device {
 public:
  // `node` is asked before every operation: it is the main window's node.
  Qx419Device(ModbusMaster& master, std::function<int()> node)
      : master_(master), node_(std::move(node)) {}

  // Called with each field's value as it arrives (nothing: its read failed).
  using Arrived = std::function<void(const Qx419Field&, std::optional<int32_t>)>;

  // One field: its value as the QX419 holds it, word-swapped where it has two registers.
  std::optional<int32_t> read(const Qx419Field& field) const;
  // Writes `value` to `reg` (the field's own register, or the one 1000 above it).
  bool write(const Qx419Field& field, int reg, int32_t value) const;

  // Parameters Read All: stops at the first failure.
  Qx419Outcome readParameters(const Arrived& arrived) const;
  // The Hall page: every register is read, a failure reports nothing and the next follows.
  void readHall(const Arrived& arrived) const;
  // Parameters Write All: `values` in the order of Qx419Parameters(), each to its register
  // 1000 higher; stops at the first failure.
  Qx419Outcome writeParameters(std::span<const int32_t> values) const;
  Qx419Outcome readCommands(const Arrived& arrived) const;
  // `values` in the order of Qx419Commands().
  Qx419Outcome writeCommands(std::span<const int32_t> values) const;
  Qx419Outcome readStatus(const Arrived& arrived) const;

 private:
  Qx419Outcome readGroup(std::span<const Qx419Field> fields, const Arrived& arrived) const;
  Qx419Outcome writeGroup(std::span<const Qx419Field> fields, std::span<const int32_t> values,
                          int offset) const;

  ModbusMaster& master_;
  std::function<int()> node_;
};

}  // namespace tessar
