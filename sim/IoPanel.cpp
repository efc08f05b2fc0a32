/*
 * Sets the factory values of the panel's registers and keeps its inputs updated through get and
 * set callbacks, so the same logic runs with or without a register map. The constructor fixes the
 * wired inputs, switches and analog levels from the profile. The map overload of refresh wraps
 * cell access in callbacks that ignore absent cells.
 */
#include "sim/IoPanel.h"

#include <cmath>

namespace sim {

IoPanel::IoPanel(const DriveProfile& profile)
    : n682_(profile.n682),
      tessar_(profile.id == DriveProfileId::Tessar),
      b0Inputs_(0x05),
      b1Inputs_(0x81),
      // DIP1 switches 1 and 8 on, DIP2 switch 1: the factory setting of a drive at node 1.
      dips_(profile.board ? 0x0030 : 0x0881),
      roto_(0x3A1F),
      analogIn_{2480, -1250},
      analogType_{0, 1} {}

std::vector<IoPanel::Claim> IoPanel::claims() const {
  // The input simulation register is the only writable claim and starts at 0; the rotary switches
  // are claimed only for the Tessar profile.
  std::vector<Claim> out{{kSimulatedInputsRegister, true, 0},
                         {kDipsRegister, false, dips_},
                         {kAnalogTypeRegister, false, analogType_[0]},
                         {kAnalogTypeRegister + 1, false, analogType_[1]}};
  if (tessar_) out.push_back({kRotoSwitchesRegister, false, roto_});
  return out;
}

void IoPanel::refresh(double seconds, const Get& get, const Set& set) const {
  uint16_t simulated = 0;
  // When the register is absent or reads 0, the wired inputs are written, to a B0 address that
  // depends on the n682 flag.
  const bool simulating = get(kSimulatedInputsRegister, simulated) && simulated != 0;
  if (!simulating) {
    set(n682_ ? kN682B0InputsRegister : kB0InputsRegister, b0Inputs_);
    set(kB1InputsRegister, b1Inputs_);
  }
  // A few mV of noise that changes ten times a second, the same for every read in between.
  const auto tick = static_cast<uint64_t>(std::max(0.0, seconds) * 10);
  for (int i = 0; i < 2; ++i) {
    // The top 5 bits of a multiplicative hash give 0 to 31, and the modulo 7 minus 3 turns that
    // into -3 to 3 mV; each input uses its own key, 2*tick+1 or 2*tick+2.
    const uint64_t hash = (tick * 2 + static_cast<uint64_t>(i) + 1) * 0x9E3779B97F4A7C15ull >> 59;
    const int noise = static_cast<int>(hash % (2 * kNoiseMillivolts + 1)) - kNoiseMillivolts;
    set(kAnalogInRegister + i, static_cast<uint16_t>(analogIn_[i] + noise));
  }
}

}  // namespace sim

namespace sim {

void IoPanel::build(RegisterMap& map) {
  for (const Claim& claim : claims()) {
    map.claim(claim.address, 1, "I/O panel");
    RegisterMap::Cell& cell = map[static_cast<size_t>(claim.address)];
    // An absent register is added as plain or fixed; one the table already has keeps its kind, but
    // its value, factory and stored values all take the claim's value.
    if (cell.kind == RegisterMap::Kind::Absent) {
      map.add(claim.address, claim.writable ? RegisterMap::Kind::Plain : RegisterMap::Kind::Fixed,
              claim.value);
    } else {
      cell.value = cell.factory = cell.stored = claim.value;
    }
  }
}

void IoPanel::refresh(RegisterMap& map, double uptime) {
  refresh(
      uptime,
      [&map](int address, uint16_t& value) {
        const RegisterMap::Cell& cell = map[static_cast<size_t>(address)];
        value = cell.value;
        return cell.kind != RegisterMap::Kind::Absent;
      },
      [&map](int address, uint16_t value) {
        RegisterMap::Cell& cell = map[static_cast<size_t>(address)];
        if (cell.kind != RegisterMap::Kind::Absent) cell.value = value;
      });
}

}  // namespace sim
