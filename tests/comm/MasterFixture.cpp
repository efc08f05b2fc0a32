/*
 * Runs each Modbus master test against a freshly started bus simulator and gives the tests helpers
 * for the communication log. SetUp makes a temporary directory and starts a simulator serving
 * nodes 1 and 5. startSimulator can be called again to replace that simulator: it closes the
 * master's link first, creates the AppState and its ScriptedPrompter only on the first call, and
 * reopens the serial link only for RTU options. useTcp moves an existing state onto the
 * simulator's TCP port. sendUnasked waits until injected bytes reach the master's serial side.
 * logText reads the log file from the temporary directory and masks its time stamps through
 * MaskLogStamps.
 */
#include "MasterFixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/TempDir.h"

namespace tessar::testing {

void MasterFixture::SetUp() {
  tempDir = MakeTestDir("tessar-master");

  sim::SimulatorOptions options;
  options.tcp = true;
  options.nodes = {1, 5};
  startSimulator(options);
}

void MasterFixture::startSimulator(sim::SimulatorOptions options) {
  // The link is closed before the old simulator stops, so the master is not left holding the line
  // of a simulator that is going away.
  if (state) state->master.CloseLink();
  if (simulator) simulator->stop();
  simulator = std::make_unique<sim::Simulator>(options);
  std::string error;
  ASSERT_TRUE(simulator->start(&error)) << error;

  // AppState is built only once per test, so its counters and settings carry over when a test
  // calls startSimulator again.
  if (!state) {
    auto owned = std::make_unique<ScriptedPrompter>();
    // The raw pointer is taken before the move; AppState owns the prompter from then on, so the
    // pointer stays valid only as long as state lives.
    prompter = owned.get();
    state = std::make_unique<AppState>(std::move(owned));
    SetDefaultCommSettings(state->settings);
  }
  state->settings.baudIndex = 7;  // 115200
  // Short time-outs keep failing cases quick; the rules do not depend on their size.
  state->link.FirstByteTimeoutMs = 300;
  state->link.InterByteTimeoutMs = 50;
  // The link is opened here only for the serial channel; TCP tests open theirs through useTcp.
  if (options.rtu) {
    std::string pathError;
    ASSERT_TRUE(StoreSerialDevicePath(state->settings, simulator->ptyPath(), &pathError))
        << pathError;
    // A failing ASSERT inside this void helper returns from the helper only, and the calling test
    // goes on.
    ASSERT_EQ(state->master.OpenLink(), 0) << state->master.openErrorText();
  }
}

void MasterFixture::useTcp() {
  state->master.CloseLink();
  state->settings.channel = static_cast<uint8_t>(Channel::ModbusTcp);
  // snprintf truncates to the buffer's size and always ends the address with a terminator.
  std::snprintf(state->settings.ipAddress, sizeof state->settings.ipAddress, "127.0.0.1");
  state->settings.tcpPort = simulator->tcpPort();
  ASSERT_EQ(state->master.OpenLink(), 0) << state->master.openErrorText();
}

void MasterFixture::sendUnasked(const std::vector<uint8_t>& bytes) {
  simulator->sendRaw(bytes);
  const auto start = std::chrono::steady_clock::now();
  // Polls every millisecond, for at most two seconds, until the first byte is pending on the
  // master's serial port.
  while (!state->serial.RXPending() &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(state->serial.RXPending());
  // The simulator writes them at once; let the last ones land too.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void MasterFixture::TearDown() {
  if (state) {
    // Link and log are closed before the simulator stops and before the directory that holds the
    // log is removed.
    state->master.CloseLink();
    state->master.CloseLog();
  }
  if (simulator) simulator->stop();
  // The error_code overload makes remove_all report failure here rather than throw it out of
  // TearDown.
  std::error_code ignored;
  std::filesystem::remove_all(tempDir, ignored);
}

void MasterFixture::startLog() {
  ASSERT_TRUE(state->master.OpenLog((tempDir / "MODBUS_LOG.txt").string()));
}

std::string MasterFixture::logText() const {
  // Binary mode keeps every carriage return just as it was written.
  std::ifstream file(tempDir / "MODBUS_LOG.txt", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return MaskLogStamps(text.str());
}

// Replaces a '[' followed by optional spaces, at least one digit and ']' with "[T]". For example
// "[   123] TX" becomes "[T] TX". "[ ]" and "[]" are copied unchanged because they hold no digit,
// and so is an unclosed "[12" at the end of the text.
std::string MaskLogStamps(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') {
      size_t end = i + 1;
      while (end < text.size() && text[end] == ' ')
        ++end;
      const size_t digits = end;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
      if (end > digits && end < text.size() && text[end] == ']') {
        out += "[T]";
        // The index jumps to the ']' so the loop's increment resumes just after the stamp.
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool HasStampedLine(const std::string& text, size_t width, const std::string& rest) {
  // Only a '[' right after a newline counts as the start of a stamp, so the first character of the
  // text is never taken as one.
  for (size_t at = text.find("\n["); at != std::string::npos; at = text.find("\n[", at + 1)) {
    const size_t stamp = at + 2;
    // A later candidate starts further on and cannot fit either, so the search stops at the first
    // one that runs past the end.
    if (stamp + width + 1 + rest.size() > text.size()) break;
    bool digits = true;
    for (size_t i = 0; i < width; ++i) {
      const char c = text[stamp + i];
      // For example "[    123] TX: " has seven stamp characters; with width 6, position 6 holds
      // '3' instead of ']', so it does not match.
      digits = digits && (c == ' ' || (c >= '0' && c <= '9'));
    }
    if (digits && text[stamp + width] == ']' &&
        text.compare(stamp + width + 1, rest.size(), rest) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace tessar::testing
