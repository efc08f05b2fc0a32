// The main window's commands that act on a drive directly, without widgets.
#pragma once

namespace tessar {

class ModbusMaster;

// "Stop Motor": zero to the direct command's parameters and to its command register, in
// that order, stopping at the first failure. 0 or 1.
int StopMotor(ModbusMaster& master, int node);

// "Reset Drive": the reset command code to the drive's command register. 0 or 1.
int ResetDrive(ModbusMaster& master, int node);

// How long a drive needs after a reset before it answers again.
inline constexpr int kResetWaitMs = 5000;

}  // namespace tessar
