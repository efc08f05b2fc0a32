/*
 * Adds a program loader and a run state on top of the basic registers. build fills in the missing
 * user variables, the runtime registers and the extended drive register. checkWrite lets a block
 * in only whole and in sequence. written then appends its 64 bytes, and a write to the master
 * register starts or stops the run. refresh sets a busy bit for a while after a pending request,
 * mirrors the run state and, while running, writes a moving axis.
 */
#include "sim/KvPlcRuntime.h"

#include <cmath>

namespace sim {

namespace {

constexpr const char* kOwner = "kvPLC runtime";
constexpr uint8_t kIllegalDataValue = 0x03;
constexpr int kUserLongVars = 0x100;  // registers of User_Long_Var[0..127]

void put32(RegisterMap& map, int reg, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  // High word first, so -1 becomes 0xFFFF at both registers.
  map[static_cast<size_t>(reg)].value = static_cast<uint16_t>(bits >> 16);
  map[static_cast<size_t>(reg + 1)].value = static_cast<uint16_t>(bits & 0xFFFF);
}

}  // namespace

void KvPlcRuntime::build(RegisterMap& map) {
  KvPlcRegisters::build(map);
  // The registers the drive's object table lacks: the integer user variables beyond those it
  // names, and the runtime's own.
  for (int reg = 0; reg < kUserLongVars; ++reg) {
    // Registers the object table already has keep what the table gives them.
    if (map.has(static_cast<size_t>(reg))) continue;
    map.claim(reg, 1, kOwner);
    map.add(reg, RegisterMap::Kind::Stored);
  }
  for (int reg :
       {kMasterRegister, kProgramCounterRegister, kContextRegister, kRealTimeModulesRegister}) {
    if (map.has(static_cast<size_t>(reg))) continue;
    map.claim(reg, 1, kOwner);
    map.add(reg, RegisterMap::Kind::Plain);
  }
  if (!map.has(kDriveRegisterExtended)) {
    map.claim(kDriveRegisterExtended, 1, kOwner);
    map.add(kDriveRegisterExtended, RegisterMap::Kind::Computed);
  }
}

void KvPlcRuntime::refresh(RegisterMap& map, double uptime) {
  uptime_ = uptime;
  // A pending busy time becomes an end time measured from this refresh's uptime; the bit is only
  // ORed in here, never cleared.
  if (busyPending_) {
    busyUntil_ = uptime + std::chrono::duration<double>(busy_).count();
    busyPending_ = false;
  }
  if (uptime < busyUntil_) map[kDriveRegisterExtended].value |= kBusyBit;
  map[kMasterRegister].value = running_ ? 1 : 0;
  if (!running_) return;
  // An axis that runs back and forth between 0 and its target at about its target speed.
  const double t = uptime - runStart_;
  constexpr int32_t kTargetSpeed = 1500;
  constexpr int32_t kTargetPosition = 100000;
  // The phase folds into a triangle: at t = 70 s the phase is 105000, giving position 95000 on the
  // way back with negative speed; the speed wobbles by up to 25 around 1500.
  const double phase = std::fmod(t * kTargetSpeed, 2.0 * kTargetPosition);
  const auto position =
      static_cast<int32_t>(phase < kTargetPosition ? phase : 2.0 * kTargetPosition - phase);
  const auto speed = static_cast<int32_t>(kTargetSpeed + std::lround(25 * std::sin(t * 7)));
  put32(map, kCurrentPositionRegister, position);
  put32(map, kTargetPositionRegister, kTargetPosition);
  put32(map, kCurrentSpeedRegister, phase < kTargetPosition ? speed : -speed);
  put32(map, kTargetSpeedRegister, kTargetSpeed);
}

uint8_t KvPlcRuntime::checkWrite(const RegisterWrite& write) const {
  if (!write.touches(kBlockRegister, kBlockWords)) return 0;
  // A block is written whole, and only the one that comes next.
  if (write.address() > kBlockPointerRegister + 1 ||
      write.address() + write.count() < kBlockRegister + kBlockWords)
    return kIllegalDataValue;
  const int pointer = write.value(kBlockPointerRegister);
  if (pointer != nextBlock_ || pointer >= kMaxBlocks) return kIllegalDataValue;
  return 0;
}

void KvPlcRuntime::written(RegisterMap& map, const RegisterWrite& write) {
  // Writing 0 to the pointer alone starts a new program; changed_ fires only if a program was
  // dropped.
  if (write.touches(kBlockPointerRegister) && write.value(kBlockPointerRegister) == 0 &&
      !write.touches(kBlockRegister)) {
    // A new program starts coming.
    nextBlock_ = 0;
    if (!program_.empty()) {
      program_.clear();
      if (changed_) changed_();
    }
  }
  if (write.touches(kBlockRegister, kBlockWords)) {
    // Block 0 always starts a fresh program; each word gives two bytes, high first.
    if (nextBlock_ == 0) program_.clear();
    for (int w = 0; w < kBlockWords; ++w) {
      const uint16_t word = map[static_cast<size_t>(kBlockRegister + w)].value;
      program_.push_back(static_cast<uint8_t>(word >> 8));
      program_.push_back(static_cast<uint8_t>(word & 0xFF));
    }
    ++nextBlock_;
    if (changed_) changed_();
  }
  if (write.touches(kMasterRegister))
    running_ = write.value(kMasterRegister) != 0 && !program_.empty();
}

void KvPlcRuntime::restart() {
  // The run resumes if a program is kept, its motion restarts from the last uptime seen, and any
  // busy time is dropped.
  nextBlock_ = 0;
  running_ = !program_.empty();
  runStart_ = uptime_;
  busyUntil_ = -1;
  busyPending_ = false;
}

void KvPlcRuntime::loadProgram(std::vector<uint8_t> program) {
  // Longer programs are cut to kMaxBlocks blocks of kBlockBytes.
  if (program.size() > kMaxBlocks * kBlockBytes) program.resize(kMaxBlocks * kBlockBytes);
  program_ = std::move(program);
  running_ = !program_.empty();
}

}  // namespace sim
