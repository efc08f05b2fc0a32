/*
 * Claims the block pointer and the 32-register block window as plain registers, and the 16 name
 * registers as stored, all under one owner name.
 */
#include "sim/KvPlcRegisters.h"

namespace sim {

void KvPlcRegisters::build(RegisterMap& map) {
  constexpr const char* kOwner = "kvPLC runtime";
  map.claim(kBlockPointerRegister, 1 + kBlockWords, kOwner);
  for (int i = 0; i < 1 + kBlockWords; ++i)
    map.add(kBlockPointerRegister + i, RegisterMap::Kind::Plain);
  map.claim(kCommentRegister, kCommentWords, kOwner);
  for (int i = 0; i < kCommentWords; ++i)
    map.add(kCommentRegister + i, RegisterMap::Kind::Stored);
}

}  // namespace sim
