// The inputs, outputs and switches of a simulated drive: what its connectors and front panel
// show. The digital inputs follow the wiring unless the master switched on input simulation
// (0x4013), when they keep what the master writes; the analog inputs read a steady voltage
// with a few mV of noise; the DIP switches (or, on the type 18 drives, the rotary switches)
// are set as the profile's drive leaves the factory. Outputs and analog outputs keep what the
// master writes, as the object table already lets them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/DriveBehaviour.h"
#include "sim/DriveProfile.h"

namespace sim {

class IoPanel : public DriveBehaviour {
 public:
  static constexpr int kB0InputsRegister = 0x1100;
  static constexpr int kN682B0InputsRegister = 0x3107;
  static constexpr int kB1InputsRegister = 0x1102;
  static constexpr int kAnalogInRegister = 0x1110;
  static constexpr int kAnalogTypeRegister = 0x1128;
  static constexpr int kDipsRegister = 0x100D;
  static constexpr int kRotoSwitchesRegister = 0x100E;
  static constexpr int kSimulatedInputsRegister = 0x4013;

  explicit IoPanel(const DriveProfile& profile);

  struct Claim {
    int address;
    bool writable;   // the master may write it (else a read-only constant)
    uint16_t value;  // as the drive leaves the factory, also where the table has the register
  };
  // Registers whose factory value the panel sets, added where the object table lacks them.
  std::vector<Claim> claims() const;

  using Get = std::function<bool(int address, uint16_t& value)>;
  using Set = std::function<void(int address, uint16_t value)>;
  // Puts what the panel shows into the register map, `seconds` after switch-on. `get` and
  // `set` reach only the registers that the map has.
  void refresh(double seconds, const Get& get, const Set& set) const;

  // The panel on the drive's register map: its claims added (or their factory values set
  // where the object table has them), and refreshed before every read.
  void build(RegisterMap& map) override;
  void refresh(RegisterMap& map, double uptime) override;

  // The wired inputs and the switches.
  uint16_t wiredB0Inputs() const { return b0Inputs_; }
  uint16_t dips() const { return dips_; }
  uint16_t rotoSwitches() const { return roto_; }
  int16_t analogInMillivolts(int input) const { return analogIn_[input]; }
  static constexpr int kNoiseMillivolts = 3;

 private:
  bool n682_;
  bool tessar_;
  uint16_t b0Inputs_;
  uint16_t b1Inputs_;
  uint16_t dips_;
  uint16_t roto_;
  int16_t analogIn_[2];
  uint16_t analogType_[2];
};

}  // namespace sim
