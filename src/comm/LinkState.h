// The communication and connection record shared by the Modbus master and the windows.
#pragma once

#include <atomic>
#include <cstdint>

#include "comm/CommLogFile.h"

namespace tessar {

struct LinkState {
  int32_t NodeId = 1;  // the drive in use, 1..127
  // Result of the last one- or two-register ReadNWords of the user-interface thread.
  int32_t RxValue = 0;
  // The entry read by the last successful indexed-object read (the drive's CANopen dictionary).
  int32_t IndexedObjectValue = 0;
  // Bytes collected by the last reply; 0 after a broadcast write.
  std::atomic<int32_t> RxCount{0};

  // Counters and reply-time extremes; the acquisition worker counts too, so they are atomic.
  std::atomic<int32_t> TxCount{0};
  std::atomic<int32_t> ErrCount{0};
  std::atomic<int32_t> MinReplyMs{0};
  std::atomic<int32_t> MaxReplyMs{0};

  // Set by the setup dialog while a worker may be reading them.
  std::atomic<int32_t> InterByteTimeoutMs{100};
  std::atomic<int32_t> FirstByteTimeoutMs{1000};

  std::atomic<bool> SingleAttempt{false};
  std::atomic<bool> OfflineMode{false};
  std::atomic<bool> LinkUnavailable{false};
  std::atomic<bool> LinkOpen{false};
  // Held for the whole length of every exchange, open and close; the test and the setting
  // are one atomic step.
  std::atomic_flag BusBusy;

  // Connection flags, set by the identification of a drive and by the polling; read by the
  // windows that depend on the kind of device. User-interface thread only.
  bool DriveConnected = false;
  bool HasDriveRegister = false;     // 0x1202 answers
  bool HasDriveRegisterExt = false;  // 0x1206 answers
  bool HasStatusWord2 = false;       // 0x4001 is polled
  bool HasAnalogIn = false;          // 0x1120 answered at connect
  bool IsK7BBoard = false;           // a board, not a drive
  bool IsN682Board = false;          // an N682 custom board (registers in the 0x31xx block)

  bool LogEnabled = false;
  CommLogFile CommLog;
  int64_t LogClockBase = 0;  // millisecond clock when the log was opened
};

}  // namespace tessar
