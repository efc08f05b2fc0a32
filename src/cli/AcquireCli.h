// tessar-cli acquire: the feedback tuning acquisition (or, with --capping, the capping
// cycle's) without a window, recorded to the program's data file (or to CSV when the file
// name ends in .csv).
#pragma once

#include <ostream>
#include <string>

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
int RunAcquire(AppState& app, const AcquireOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tessar
