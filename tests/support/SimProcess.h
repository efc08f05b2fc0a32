// tessar-sim as a child process, as a user runs it. The test target defines TESSAR_SIM_BINARY.
#pragma once

#include "support/ChildProcess.h"

namespace tessar::testing {

class SimProcess : public ChildProcess {
 public:
  // Starts tessar-sim with these arguments, its standard output and error on pipes.
  bool start(const std::vector<std::string>& args) {
    return ChildProcess::start(TESSAR_SIM_BINARY, args);
  }
};

}  // namespace tessar::testing
