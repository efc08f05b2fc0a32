// Sends a compiled kvPLC project into a drive through the application dictionary: the PLC
// stopped, the parameter records (other groups first, then the user variables), the store
// command and the wait for the drive to finish storing, the program blocks, and the reset
// that starts the new program. No widgets: the PLC-project window runs it on a worker with
// its progress bar, tessar-cli on the terminal, and the final customization in the short
// form with the drive's configuration code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "apps/plc/PlcCompiledFile.h"

namespace tessar {
class AppDictionary;
class ModbusMaster;
}  // namespace tessar

namespace tessar::plc {

struct DownloadOptions {
  int node = 1;
  int configCode = kWindowConfigurationCode;
  CompiledForm form = CompiledForm::Normal;
  // How long the drive may stay busy storing before the download gives up.
  int storeTimeoutMs = 10000;
};

struct DownloadCallbacks {
  // The progress so far and its maximum (see DownloadProgressMaximum).
  std::function<void(int value, int maximum)> progress;
  // Asked before every wait: true ends the download there, as a failure.
  std::function<bool()> stopRequested;
  // Waits that many milliseconds; nothing: the thread sleeps.
  std::function<void(int ms)> wait;
};

struct DownloadResult {
  bool ok = false;
  bool stopped = false;                  // ended on request
  std::string error;                     // which step failed
  std::optional<uint16_t> firmwareWord;  // read after the store
};

// The progress bar's maximum: one step per record, 3 per 100 ms the drive stays busy
// storing (30 expected), 32 per program block, 40 for the pause after the blocks and 120
// for the one after the reset.
int DownloadProgressMaximum(size_t records, CompiledForm form, int configCode);

// The dictionary is made to use edition B for the download and is left so.
DownloadResult DownloadPlcProject(ModbusMaster& master, AppDictionary& dictionary,
                                  const CompiledProject& project, const DownloadOptions& options,
                                  const DownloadCallbacks& callbacks = {});

}  // namespace tessar::plc
