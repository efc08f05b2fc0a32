/*
 * Simulates the labelling firmware as object-dictionary entries reached through the drive's
 * gateway. Parameters sit in a map keyed by index and subindex, and each holds a factory, a stored
 * and a present value; debug entries are computed from the web state. refresh turns elapsed uptime
 * into dmm of web, advanceWeb cuts that distance at label edges, and passLabel records each edge
 * in the ring, the counters, the shift registers and the alarm. writeEntry relies on
 * checkEntryWrite having accepted the write first: for example, it stores or restores on any value
 * at those indices.
 */
#include "sim/LabellingApp.h"

#include <cmath>

namespace sim {

namespace {

using Access = Cia402Drive::Access;

constexpr uint16_t kApplicationCodeIndex = 0x4004;
constexpr uint8_t kApplicationCodeSubindex = 7;
constexpr uint16_t kStoreIndex = 0x2300;
constexpr uint16_t kRestoreIndex = 0x2302;
constexpr uint8_t kSignatureSubindex = 2;
constexpr uint32_t kSaveSignature = 0x65766173;  // "save"
constexpr uint32_t kLoadSignature = 0x64616F6C;  // "load"
constexpr uint16_t kCommandIndex = 0x3004;
constexpr uint16_t kAlarmResetIndex = 0x3005;
constexpr uint16_t kRingIndex = 0x3010;
constexpr uint16_t kTotalCounterIndex = 0x3808;
constexpr uint32_t kEnableBit = 1u << 15;
// The Out pointer trails the In pointer by this many ring entries, and 0x380A reads it back.
constexpr int kLabelsInFlight = 4;

// One row of the factory table: the parameter's index and subindex with its signed factory value.
struct Factory {
  uint16_t index;
  uint8_t subindex;
  int32_t value;
};

// Every parameter of the application with the value it leaves the factory with.
constexpr Factory kFactory[] = {
    {0x2100, 0, 1},     {0x2101, 0, 1},     {0x2102, 0, 500},    {0x2103, 0, 1000},
    {0x2104, 0, 2000},  {0x2105, 0, 50},    {0x2106, 0, 1000},   {0x2107, 0, 60000},
    {0x2108, 0, 10000}, {0x2109, 0, 5000},  {0x210A, 0, 0},      {0x210B, 0, 2},
    {0x210C, 0, 0x300}, {0x210D, 0, 0},     {0x210E, 0, 0x8002}, {0x210F, 0, 200},
    {0x2110, 0, 50},    {0x2111, 0, 30000}, {0x2112, 0, 5000},   {0x2113, 0, 100},
    {0x2114, 0, 20},    {0x2115, 0, 10},    {0x2116, 0, 50},     {0x2117, 0, 3000},
    {0x2118, 0, 100},   {0x2119, 0, 0},     {0x211A, 0, 3},      {0x211B, 0, 30000},
    {0x211C, 0, 20},    {0x211D, 0, 0},     {0x211E, 0, 60},     {0x211F, 0, 0},
    {0x2120, 0, 200},   {0x2121, 0, 400},   {0x2122, 0, 10},     {0x2123, 0, 100},
    {0x2124, 0, 300},   {0x2125, 0, 1},     {0x2126, 0, 5},      {0x2127, 0, 20},
    {0x2128, 0, 1},     {0x2129, 0, 0},     {0x212A, 0, 2},      {0x212B, 0, 5},
    {0x212C, 0, 20},    {0x212D, 0, 1},     {0x212E, 0, 0},      {0x212F, 0, 30},
    {0x3011, 1, 10000}, {0x3011, 2, 20000}, {0x3011, 3, 30000},  {0x3011, 4, 40000},
    {0x3012, 1, 0},     {0x3012, 2, 2},     {0x3012, 3, 4},      {0x3012, 4, 6},
    {0x3013, 1, 10000}, {0x3013, 2, 20000}, {0x3013, 3, 30000},  {0x3013, 4, 40000},
    {0x3014, 1, 0},     {0x3014, 2, 1},     {0x3014, 3, 2},      {0x3014, 4, 3},
};

// Keeps the bit pattern of a signed value, so -1 becomes 0xFFFFFFFF; value() casts it back.
uint32_t bits(int32_t value) {
  return static_cast<uint32_t>(value);
}

}  // namespace

// Every parameter starts with its factory, stored and present copies equal.
LabellingApp::LabellingApp(uint8_t applicationCode, std::function<void()> nvChanged)
    : applicationCode_(applicationCode), nvChanged_(std::move(nvChanged)) {
  for (const Factory& f : kFactory)
    parameters_[key(f.index, f.subindex)] = Parameter{bits(f.value), bits(f.value), bits(f.value)};
  // Before the loop, so that lastError_ is computed against the nominal length.
  learnedLength_ = kNominalLabelDmm;
  // The web has run before: the ring is full of labels.
  for (int i = 0; i < 64; ++i) {
    // Each pass pulls exactly one label, so the 64 ring entries end up spaced by the label
    // lengths. labels_ stays at 64, which keeps the length pattern going on from there.
    position_ += labelLength(labels_) * stepsPerDmm();
    passLabel();
  }
  // The loop's 64 labels do not count for the user. The alarm cannot fire during the loop, because
  // 0x2119 leaves the factory at 0.
  totalCounter_ = 0;
  afterPhotocell_ = 0;
}

// A missing parameter reads as 0. Callers such as stepsPerDmm replace 0 with a safe default.
int32_t LabellingApp::value(uint16_t index, uint8_t subindex) const {
  const auto it = parameters_.find(key(index, subindex));
  return it == parameters_.end() ? 0 : static_cast<int32_t>(it->second.value);
}

// Unlike value(), this tells an absent parameter apart from one that holds 0.
std::optional<uint32_t> LabellingApp::parameter(uint16_t index, uint8_t subindex) const {
  const auto it = parameters_.find(key(index, subindex));
  if (it == parameters_.end()) return std::nullopt;
  return it->second.value;
}

// Motor steps per dmm of web: 1600 steps a turn of the roll, through the pulleys G1/G2.
double LabellingApp::stepsPerDmm() const {
  // A zero gear or a non-positive roll becomes 1 so that the division stays defined. With the
  // factory values 1, 1 and 500, the result is 1600 / (500 × 3.14159) ≈ 1.019 steps per dmm.
  const double g1 = value(0x2100) != 0 ? value(0x2100) : 1;
  const double g2 = value(0x2101) != 0 ? value(0x2101) : 1;
  const double roll = value(0x2102) > 0 ? value(0x2102) : 1;
  return 1600.0 * g2 / (g1 * roll * 3.14159);
}

// Labels are never all alike: a few dmm either way, in a pattern that repeats.
int32_t LabellingApp::labelLength(uint32_t label) const {
  // Label 3 is 1005 dmm and label 4 is 996; label 11 repeats label 3.
  static constexpr int32_t kSpread[] = {0, 3, -2, 5, -4, 1, -1, 2};
  return kNominalLabelDmm + kSpread[label % 8];
}

bool LabellingApp::webRunning() const {
  if (alarm_) return false;
  // An alarm stops even a free forward. The factory 0x8002 has bit 15 set, so from the factory the
  // web runs.
  return freeForward_ || (bits(value(0x210E)) & kEnableBit) != 0;
}

void LabellingApp::passLabel() {
  // The In pointer points at the newest entry: the next one after it is the oldest.
  ringIn_ = static_cast<uint16_t>((ringIn_ + 1) % 64);
  // Only the low 16 bits are kept, so a position of 70000 steps is stored as 4464.
  ring_[ringIn_] = static_cast<uint16_t>(static_cast<int64_t>(std::lround(position_)) & 0xFFFF);
  // Computed before labels_ moves on, so it measures the label just passed; it is positive when
  // that label is longer than the learned length.
  lastError_ = labelLength(labels_) - learnedLength_;
  ++labels_;
  ++totalCounter_;
  ++afterPhotocell_;
  // Bit 0 is the newest result. A 0 lands on every 7th label here and on every 11th below, and
  // bits older than 32 labels shift out.
  printCheck_ = printCheck_ << 1 | (labels_ % 7 != 0 ? 1u : 0u);
  codeCheck_ = codeCheck_ << 1 | (labels_ % 11 != 0 ? 1u : 0u);
  const int32_t alarmAt = value(0x2119);
  // A value of 0 or below disables the alarm. The comparison is on totalCounter_, so resetting
  // that counter delays the next alarm.
  if (alarmAt > 0 && totalCounter_ >= static_cast<uint32_t>(alarmAt)) alarm_ = true;
}

void LabellingApp::advanceWeb(double dmm) {
  // Each step ends at the next label edge at most. With sinceLabel_ at 990 in a 1005 label and 30
  // dmm to go, it pulls 15, passes the label, then pulls 15 more of the next one.
  while (dmm > 0) {
    const double left = labelLength(labels_) - sinceLabel_;
    const double step = std::min(dmm, left);
    position_ += step * stepsPerDmm();
    sinceLabel_ += step;
    dmm -= step;
    if (sinceLabel_ >= labelLength(labels_)) {
      sinceLabel_ = 0;
      passLabel();
      // The rest of the distance is dropped once the alarm stops the web.
      if (alarm_) return;
    }
  }
}

void LabellingApp::refresh(RegisterMap& /*map*/, double uptime) {
  // The first call only sets the baseline.
  const double dt = lastUptime_ < 0 ? 0 : uptime - lastUptime_;
  lastUptime_ = uptime;
  // lastUptime_ has already moved on, so time spent stopped is never caught up later.
  if (dt <= 0 || !webRunning()) return;
  // mm/min to dmm/s.
  const double speed = std::max(0, value(0x2111)) / 6.0;
  // Bounds the work done after a long gap between refreshes.
  advanceWeb(std::min(speed * dt, 1e6));
}

uint16_t LabellingApp::status() const {
  uint16_t word = 0;
  // Bits 3 and 4 carry the newest print and code check results, bit 7 the alarm and bit 12 a
  // running web.
  if (printCheck_ & 1u) word |= 1u << 3;
  if (codeCheck_ & 1u) word |= 1u << 4;
  if (alarm_) word |= 1u << 7;
  if (webRunning()) word |= 1u << 12;
  return word;
}

Access LabellingApp::readEntry(uint16_t index, uint8_t subindex, uint32_t& out) {
  // A parameter wins over any computed entry with the same key.
  if (const auto it = parameters_.find(key(index, subindex)); it != parameters_.end()) {
    out = it->second.value;
    return Access::Ok;
  }
  const bool running = webRunning();
  if (index == kApplicationCodeIndex && subindex == kApplicationCodeSubindex) {
    out = applicationCode_;
  } else if (index == kRingIndex && subindex <= 65) {
    // Subindex 0 is In and 1 is Out, four behind modulo 64 (In 2 gives Out 62); subindices 2..65
    // are ring slots 0..63.
    out = subindex == 0   ? ringIn_
          : subindex == 1 ? (ringIn_ + 64 - kLabelsInFlight) % 64
                          : ring_[subindex - 2];
  } else if (subindex == 0 && index == 0x3008) {
    // Integer division, so 30000 mm/min reads as 30.
    out = running ? bits(value(0x2111) / 1000) : 0;  // m/min
  } else if (subindex == 0 && index == 0x3800) {
    out = afterPhotocell_;
  } else if (subindex == 0 && index == 0x3801) {
    // Sent as 16-bit two's complement, so -3 reads as 0xFFFD.
    out = bits(lastError_) & 0xFFFF;
  } else if (subindex == 0 && index == 0x3804) {
    // Half the error, negated and truncated: an error of 5 reads as -2, that is 0xFFFE.
    out = bits(-lastError_ / 2) & 0xFFFF;
  } else if (index == 0x1000 && subindex == 2) {
    // fmod keeps the growing position inside the int32 range before it is rounded.
    out = bits(static_cast<int32_t>(std::lround(std::fmod(position_, 2147483647.0))));
  } else if (index == 0x1008 && subindex == 1) {
    out = running ? 1250 + labels_ % 17 : 140;  // mA
  } else if (subindex == 0 && index == 0x380A) {
    out = kLabelsInFlight;
  } else if (subindex == 0 && index == kTotalCounterIndex) {
    out = totalCounter_;
  } else if (subindex == 0 && index == 0x3805) {
    out = bits(static_cast<int32_t>(sinceLabel_));
  } else if (subindex == 0 && index == 0x3007) {
    out = bits(learnedLength_);
  } else if (subindex == 0 && index == 0x3006) {
    out = status();
  } else if (subindex == 0 && index == 0x380E) {
    out = printCheck_;
  } else if (subindex == 0 && index == 0x3810) {
    out = codeCheck_;
  } else if (subindex == 0 && (index == kCommandIndex || index == kAlarmResetIndex)) {
    // Command entries read back as 0 so that they exist as entries.
    out = 0;
  } else if (subindex == kSignatureSubindex && (index == kStoreIndex || index == kRestoreIndex)) {
    out = 0;
  } else {
    return Access::NoEntry;
  }
  return Access::Ok;
}

Access LabellingApp::checkEntryWrite(uint16_t index, uint8_t subindex, uint32_t value) const {
  // A parameter takes any value; there is no range check.
  if (parameters_.count(key(index, subindex)) != 0) return Access::Ok;
  if (subindex == kSignatureSubindex && index == kStoreIndex)
    return value == kSaveSignature ? Access::Ok : Access::ReadOnly;
  if (subindex == kSignatureSubindex && index == kRestoreIndex)
    return value == kLoadSignature ? Access::Ok : Access::ReadOnly;
  if (subindex == 0 && index == kCommandIndex) {
    switch (static_cast<int32_t>(value)) {
      case 1:
      case 2:
      case 3:
      case -1:
      case 9:
      case 11:
      case 15:
        return Access::Ok;
      default:
        return Access::ReadOnly;
    }
  }
  if (subindex == 0 && index == kAlarmResetIndex) return value == 1 ? Access::Ok : Access::ReadOnly;
  if (subindex == 0 && index == kTotalCounterIndex)
    return value == 0 ? Access::Ok : Access::ReadOnly;
  // Anything readable but not writable is ReadOnly, and anything else is NoEntry. readEntry
  // changes no state here, which is why the const_cast is used.
  uint32_t ignored = 0;
  if (const_cast<LabellingApp*>(this)->readEntry(index, subindex, ignored) == Access::Ok)
    return Access::ReadOnly;
  return Access::NoEntry;
}

void LabellingApp::writeEntry(uint16_t index, uint8_t subindex, uint32_t value) {
  if (const auto it = parameters_.find(key(index, subindex)); it != parameters_.end()) {
    // Only the present value changes, and a restart loses it unless the store command ran.
    it->second.value = value;
    return;
  }
  // Copies present to stored for every parameter; the subindex and the value are not looked at
  // here.
  if (index == kStoreIndex) {
    for (auto& [k, p] : parameters_)
      p.stored = p.value;
    if (nvChanged_) nvChanged_();
  } else if (index == kRestoreIndex) {
    for (auto& [k, p] : parameters_)
      p.stored = p.value = p.factory;
    if (nvChanged_) nvChanged_();
  } else if (index == kAlarmResetIndex) {
    // Zeroing the counter as well keeps the alarm from firing again on the next label.
    alarm_ = false;
    totalCounter_ = 0;
  } else if (index == kTotalCounterIndex) {
    totalCounter_ = 0;
  } else if (index == kCommandIndex) {
    switch (static_cast<int32_t>(value)) {
      case 1:
      case 15:
        // Pulls exactly to the next edge, so one label passes: with sinceLabel_ at 400 in a 1000
        // label, it pulls 600 dmm.
        advanceWeb(labelLength(labels_) - sinceLabel_);
        break;
      case 11:
        // Mux comes from 0x210B and is at least 1 (the factory 2 gives two labels); the loop stops
        // early on an alarm.
        for (int32_t i = 0; i < std::max(1, this->value(0x210B)) && !alarm_; ++i)
          advanceWeb(labelLength(labels_) - sinceLabel_);
        break;
      case 2:
        // Learns the length of the last label passed, or of label 0 when none has passed.
        learnedLength_ = labelLength(labels_ == 0 ? 0 : labels_ - 1);
        break;
      case 3:
        freeForward_ = true;
        break;
      case -1:
        freeForward_ = false;
        break;
      case 9:
        // The next edge then comes a full label later.
        sinceLabel_ = 0;
        break;
      default:
        break;
    }
  }
}

// The web stands until the stored 0x210E enables it again. The position, the ring and the counters
// are kept.
void LabellingApp::restart() {
  for (auto& [k, p] : parameters_)
    p.value = p.stored;
  freeForward_ = false;
  alarm_ = false;
}

std::map<uint32_t, uint32_t> LabellingApp::storedParameters() const {
  std::map<uint32_t, uint32_t> stored;
  // Only parameters that differ from the factory go to the state file, keyed as key() builds them.
  for (const auto& [k, p] : parameters_)
    if (p.stored != p.factory) stored[k] = p.stored;
  return stored;
}

void LabellingApp::loadStoredParameters(const std::map<uint32_t, uint32_t>& stored) {
  // Iterating the known parameters means unknown keys in `stored` are ignored and missing ones
  // fall back to their factory value.
  for (auto& [k, p] : parameters_) {
    const auto it = stored.find(k);
    p.stored = it == stored.end() ? p.factory : it->second;
    p.value = p.stored;
  }
}

}  // namespace sim
