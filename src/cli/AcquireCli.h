// tessar-cli acquire: the feedback tuning acquisition (or, with --capping, the capping
// cycle's) without a window, recorded to the program's data file (or to CSV when the file
// name ends in .csv).
#pragma once

#include <QJsonObject>
#include <memory>
#include <ostream>
#include <string>

#include "cli/CliCommand.h"

namespace tessar {

class AppState;

struct AcquireOptions {
  double seconds = 0;
  bool hiSpeed = false;
  bool capping = false;  // the capping cycle's 2 ms records
  std::string out;
  int node = 1;
  // Rewrites one status line on a terminal while recording.
  bool live = false;
};

// Records from the drive on the open link of `app`. 0 when the time ran out, 1 when a read
// failed (what was recorded up to then is kept) or the file could not be written.
// `summary`, when given, receives what was recorded (samples, seconds, lost, file, hi_speed).
int RunAcquire(AppState& app, const AcquireOptions& options, std::ostream& out, std::ostream& err,
               QJsonObject* summary = nullptr);

std::unique_ptr<CliCommand> AddAcquireCommand(CLI::App& app);

}  // namespace tessar
