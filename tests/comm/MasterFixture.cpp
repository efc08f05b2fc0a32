#include "MasterFixture.h"

#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace tessar::testing {

void MasterFixture::SetUp() {
  tempDir = std::filesystem::temp_directory_path() /
            ("tessar-master-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(tempDir);

  sim::SimulatorOptions options;
  options.tcp = true;
  options.nodes = {1, 5};
  startSimulator(options);
}

void MasterFixture::startSimulator(sim::SimulatorOptions options) {
  if (state) state->master.CloseLink();
  if (simulator) simulator->stop();
  simulator = std::make_unique<sim::Simulator>(options);
  std::string error;
  ASSERT_TRUE(simulator->start(&error)) << error;

  if (!state) {
    auto owned = std::make_unique<ScriptedPrompter>();
    prompter = owned.get();
    state = std::make_unique<AppState>(std::move(owned));
    SetDefaultCommSettings(state->settings);
  }
  state->settings.baudIndex = 7;  // 115200
  // Short time-outs keep failing cases quick; the rules do not depend on their size.
  state->link.FirstByteTimeoutMs = 300;
  state->link.InterByteTimeoutMs = 50;
  if (options.rtu) {
    std::string pathError;
    ASSERT_TRUE(StoreSerialDevicePath(state->settings, simulator->ptyPath(), &pathError))
        << pathError;
    ASSERT_EQ(state->master.OpenLink(), 0) << state->master.openErrorText();
  }
}

void MasterFixture::useTcp() {
  state->master.CloseLink();
  state->settings.channel = static_cast<uint8_t>(Channel::ModbusTcp);
  std::snprintf(state->settings.ipAddress, sizeof state->settings.ipAddress, "127.0.0.1");
  state->settings.tcpPort = simulator->tcpPort();
  ASSERT_EQ(state->master.OpenLink(), 0) << state->master.openErrorText();
}

void MasterFixture::TearDown() {
  if (state) {
    state->master.CloseLink();
    state->master.CloseLog();
  }
  if (simulator) simulator->stop();
  std::error_code ignored;
  std::filesystem::remove_all(tempDir, ignored);
}

void MasterFixture::startLog() {
  ASSERT_TRUE(state->master.OpenLog((tempDir / "MODBUS_LOG.txt").string()));
}

std::string MasterFixture::logText() const {
  std::ifstream file(tempDir / "MODBUS_LOG.txt", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  static const std::regex stamp(R"(\[ *[0-9]+\])");
  return std::regex_replace(text.str(), stamp, "[T]");
}

}  // namespace tessar::testing
