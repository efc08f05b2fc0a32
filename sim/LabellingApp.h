// The labelling application that some Varello drives run in their firmware: the drive pulls a
// label web past a start and a stop photocell and dispenses one label per product. Its
// parameters and its debug values are entries of the drive's CANopen object dictionary,
// reached through the drive's indexed gateway (see Cia402Drive), beside the drive profile's.
//
// The parameters (0x2100..0x212F, 0x3011..0x3014 subindex 1..4) have factory values; the
// store command (0x2300.2 = "save") keeps them in the non-volatile memory, the restore
// command (0x2302.2 = "load") brings the factory values back, in the memory and at once. At
// every restart the drive runs on what it stored. The application code (the low byte of
// 0x4004.7) tells the program which labelling firmware runs.
//
// The label web runs while the application is enabled (bit 15 of 0x210E) or a free forward
// runs (0x3004 = 3, stopped by 0x3004 = -1), at the working speed (0x2111, mm/min), until a
// counter alarm (0x2119 labels) stops it; 0x3005 = 1 resets the alarm. Each label that passes
// the photocell moves the In pointer (0x3010.0) on and puts the motor position (16 bits) into
// the 64-entry ring 0x3010.2..65 there; the Out pointer (0x3010.1) follows four labels behind. The
// counters, the speed, the detected label length, the status bits (0x3006) and the print- and
// code-check shift registers (0x380E, 0x3810) move with it. The debug commands of 0x3004: 1
// step by step and 15 eject (one label at once), 2 get label length, 3 and -1 free forward,
// 9 sync position, 11 step by step by Mux 1 labels; any other value is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "sim/Cia402Drive.h"
#include "sim/DriveBehaviour.h"

namespace sim {

class LabellingApp : public DriveBehaviour, public Cia402Drive::Extension {
 public:
  // The application codes of the two firmwares the program knows.
  static constexpr uint8_t kCodeZ771 = 96;
  static constexpr uint8_t kCodeZ805 = 66;
  // The label every label of the web is, give or take a few dmm.
  static constexpr int32_t kNominalLabelDmm = 1000;

  // `nvChanged` is called when the store or restore command changed the memory.
  LabellingApp(uint8_t applicationCode, std::function<void()> nvChanged);

  Cia402Drive::Access readEntry(uint16_t index, uint8_t subindex, uint32_t& value) override;
  Cia402Drive::Access checkEntryWrite(uint16_t index, uint8_t subindex,
                                      uint32_t value) const override;
  void writeEntry(uint16_t index, uint8_t subindex, uint32_t value) override;

  // Claims no register: it lives behind the gateway.
  void build(RegisterMap& map) override { (void)map; }
  // The web moves with the drive's clock.
  void refresh(RegisterMap& map, double uptime) override;
  // Parameters from the memory; the web stands, its counters and ring stay.
  void restart() override;

  // The parameters whose stored value differs from the factory one, by key (index << 8 |
  // subindex), for the state file; and the memory taken back from it.
  std::map<uint32_t, uint32_t> storedParameters() const;
  void loadStoredParameters(const std::map<uint32_t, uint32_t>& stored);

  // The parameter's present value (nothing: no such parameter).
  std::optional<uint32_t> parameter(uint16_t index, uint8_t subindex = 0) const;
  bool webRunning() const;
  uint16_t ringIn() const { return ringIn_; }

  static constexpr uint32_t key(uint16_t index, uint8_t subindex) {
    return uint32_t{index} << 8 | subindex;
  }

 private:
  struct Parameter {
    uint32_t factory = 0;
    uint32_t stored = 0;
    uint32_t value = 0;
  };
  int32_t value(uint16_t index, uint8_t subindex = 0) const;
  double stepsPerDmm() const;
  int32_t labelLength(uint32_t label) const;
  void advanceWeb(double dmm);
  void passLabel();
  uint16_t status() const;

  const uint8_t applicationCode_;
  std::function<void()> nvChanged_;
  std::map<uint32_t, Parameter> parameters_;
  double lastUptime_ = -1;
  bool freeForward_ = false;
  bool alarm_ = false;
  double position_ = 0;          // motor steps
  double sinceLabel_ = 0;        // dmm pulled since the last label edge
  uint32_t labels_ = 0;          // labels passed since the drive was made
  uint32_t totalCounter_ = 0;    // 0x3808, reset by the user
  uint32_t afterPhotocell_ = 0;  // 0x3800
  int32_t learnedLength_ = 0;    // 0x3007
  int32_t lastError_ = 0;        // 0x3801: the last label against the learned length
  uint32_t printCheck_ = 0;
  uint32_t codeCheck_ = 0;
  uint16_t ring_[64] = {};
  uint16_t ringIn_ = 0;
};

}  // namespace sim
