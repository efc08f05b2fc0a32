// The registers through which a Varello drive's kvPLC runtime takes its program and keeps its
// project's name: the number of the program block that comes next (0x5800), the window of one
// 64-byte program block (0x5801, 32 registers, reading back the block last written), and the
// 32 bytes of the project name stored in the drive (0x5900, 16 registers), which the store
// command keeps in the non-volatile memory with the configuration.
#pragma once

#include "sim/DriveBehaviour.h"

namespace sim {

class KvPlcRegisters : public DriveBehaviour {
 public:
  static constexpr int kBlockPointerRegister = 0x5800;
  static constexpr int kBlockRegister = 0x5801;
  static constexpr int kBlockWords = 32;
  static constexpr int kCommentRegister = 0x5900;
  static constexpr int kCommentWords = 16;

  void build(RegisterMap& map) override;
};

}  // namespace sim
