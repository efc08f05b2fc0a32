// A short run of the fault soak on each channel: the main window polls a simulated drive
// while a tenth of the replies go wrong in every way the simulator knows, and no value it
// shows may be one that the drive did not send.
#include <gtest/gtest.h>

#include "soak/SoakRun.h"

namespace tessar::soak {
namespace {

class FaultSoak : public ::testing::TestWithParam<SoakChannel> {};

TEST_P(FaultSoak, ShowsNoValueTheDriveDidNotSend) {
  SoakOptions options;
  options.channel = GetParam();
  options.seconds = 15;
  options.faultRate = 0.10;
  options.seed = 20;
  const SoakResult result = RunSoak(options);
  const std::string summary = SoakSummary(options, result);
  ASSERT_TRUE(result.started) << summary;
  EXPECT_EQ(result.falseValues, 0u) << summary;
  // The faults reached the program, and it said so: its error counter shows the failed
  // attempts (on the serial line a retry mostly saves the read itself).
  EXPECT_GT(result.faultedReplies, 0u) << summary;
  EXPECT_GT(result.failedAttemptsShown, 0u) << summary;
  EXPECT_GT(result.valuesChecked, 0u) << summary;
}

INSTANTIATE_TEST_SUITE_P(Channels, FaultSoak, ::testing::Values(SoakChannel::Rtu, SoakChannel::Tcp),
                         [](const auto& info) {
                           return std::string(info.param == SoakChannel::Tcp ? "Tcp" : "Rtu");
                         });

}  // namespace
}  // namespace tessar::soak
