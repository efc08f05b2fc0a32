// Why a port cannot be had: the programs that hold it, found in /proc, and the advice the
// technician reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "PortHolderProcess.h"
#include "comm/PortDiagnosis.h"
#include "comm/TSerial.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

using testing::NoAccessUser;
using testing::PortHolderProcess;
using testing::PtyPair;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// `says` lists text that must all appear in the advice, and `saysNot` lists text that must not;
// `what` names the case in failure messages.
struct AdviceCase {
  const char* what;
  PortFacts facts;
  std::vector<std::string> says;
  std::vector<std::string> saysNot;
};

TEST(PortDiagnosis, AdviceFitsTheReasonTheOpenFailed) {
  const std::string rules = kSerialUdevRulesPath;
  const std::string usermod = "sudo usermod -aG dialout $USER";
  // The facts give the device, the errno of the failed open, the known holders as pid and name,
  // the device's group, and a flag. The flag is set only in the case of a group joined after
  // logging in.
  const AdviceCase cases[] = {
      {"no permission",
       {"/dev/ttyUSB0", EACCES, {}, "dialout", false},
       {"/dev/ttyUSB0", "dialout group", usermod, "log out and in again"},
       {"ModemManager"}},
      {"no permission on a device of root: dialout is still the group to join",
       {"/dev/ttyS3", EPERM, {}, "root", false},
       {usermod, "log out and in again"},
       {}},
      {"a distribution with its own group",
       {"/dev/ttyUSB0", EACCES, {}, "uucp", false},
       {"sudo usermod -aG uucp $USER"},
       {"dialout"}},
      {"joined the group, not yet logged in again",
       {"/dev/ttyUSB0", EACCES, {}, "dialout", true},
       {"added to the dialout group after you logged in", "Log out and in again"},
       {"usermod"}},
      {"busy modem-class port, holder unknown: ModemManager right after plugging in",
       {"/dev/ttyACM7", EBUSY, {}, "dialout", false},
       {"/dev/ttyACM7 is in use by another program.", "ModemManager", "plugged in", rules,
        "/etc/udev/rules.d/"},
       {"usermod"}},
      {"ModemManager found holding it",
       {"/dev/ttyACM0", EBUSY, {{812, "ModemManager"}}, "dialout", false},
       {"/dev/ttyACM0 is in use by ModemManager (pid 812).", rules},
       {"Most likely"}},
      {"a modem-class port held by a known terminal program: no guess",
       {"/dev/ttyACM0", EBUSY, {{4242, "picocom"}}, "dialout", false},
       {"in use by picocom (pid 4242).", "Close that program"},
       {"ModemManager"}},
      {"two holders of a USB converter",
       {"/dev/ttyUSB1", EBUSY, {{1234, "minicom"}, {99, "screen"}}, "dialout", false},
       {"/dev/ttyUSB1 is in use by minicom (pid 1234) and screen (pid 99).", "Close that program"},
       {"ModemManager", rules}},
      {"nobody locked it but a program has it open",
       {"/dev/ttyUSB0", 0, {{77, "cat"}}, "dialout", false},
       {"in use by cat (pid 77)."},
       {}},
  };
  // Each case is checked part by part, so a failure names the missing or unwanted phrase along
  // with the whole advice.
  for (const AdviceCase& c : cases) {
    const std::string advice = OpenFailureAdvice(c.facts);
    for (const std::string& part : c.says)
      EXPECT_TRUE(contains(advice, part)) << c.what << ": no \"" << part << "\" in\n" << advice;
    for (const std::string& part : c.saysNot)
      EXPECT_FALSE(contains(advice, part)) << c.what << ": \"" << part << "\" in\n" << advice;
  }
  // Nothing to add to a port that is simply not there.
  EXPECT_EQ(OpenFailureAdvice({"/dev/ttyUSB9", ENOENT, {}, "", false}), "");
}

// Whether a port is modem-class is decided by the name the link resolves to; a plain path is
// judged by its name alone.
TEST(PortDiagnosis, ALinkToAModemClassDeviceIsOneToo) {
  const auto dir = testing::MakeTestDir("tessar-acm");
  // The name behind the link decides; a file of that name stands in for the device.
  const auto device = dir / "ttyACM3";
  // An empty regular file under a ttyACM name is enough, because only the resolved name matters.
  std::ofstream(device.string()) << "";
  std::filesystem::create_symlink(device, dir / "usb-Drive_Adapter_1234-if00");
  EXPECT_TRUE(IsUsbModemPort((dir / "usb-Drive_Adapter_1234-if00").string()));
  EXPECT_TRUE(IsUsbModemPort("/dev/ttyACM0"));  // by its name, plugged in or not
  EXPECT_FALSE(IsUsbModemPort("/dev/ttyUSB0"));
  std::filesystem::remove_all(dir);
}

// One side of a pseudo-terminal in the test; its device held by another process.
class HeldPort : public ::testing::Test {
 protected:
  // Each test gets a fresh pseudo-terminal pair, whose slave side the test process itself holds
  // open.
  PtyPair pty;
};

// The second walk passes three paths and gets back one holder list per path, in the same order.
// The link is resolved to the held device, the free pty has no holder, and a path that does not
// exist gives an empty list rather than an error.
TEST_F(HeldPort, HoldersAreFoundByDeviceAndByLinkAndTheLineEndIsNotOne) {
  // Nobody else yet: this process has the device open itself, and that does not count.
  EXPECT_TRUE(FindPortHolders(pty.slavePath()).empty());

  PortHolderProcess terminal(pty.slavePath(), "minicom");
  ASSERT_TRUE(terminal.ready());
  auto holders = FindPortHolders(pty.slavePath());
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, terminal.pid());
  EXPECT_EQ(holders[0].name, "minicom");

  // The same device by a link, next to one that nobody holds, in one walk.
  const auto dir = testing::MakeTestDir("tessar-held");
  std::filesystem::create_symlink(pty.slavePath(), dir / "drive");
  PtyPair free;
  const auto both = FindPortHolders(
      std::vector<std::string>{(dir / "drive").string(), free.slavePath(), "/dev/nonexistent"});
  ASSERT_EQ(both.size(), 3u);
  ASSERT_EQ(both[0].size(), 1u);
  EXPECT_EQ(both[0][0].pid, terminal.pid());
  EXPECT_TRUE(both[1].empty());
  EXPECT_TRUE(both[2].empty());
  std::filesystem::remove_all(dir);

  terminal.stop();
  EXPECT_TRUE(FindPortHolders(pty.slavePath()).empty());

  // A process with both sides of the line is its other end, as a simulator is: not a holder.
  PortHolderProcess simulator(pty.slavePath(), "tessar-sim", pty.masterFd());
  ASSERT_TRUE(simulator.ready());
  EXPECT_TRUE(FindPortHolders(pty.slavePath()).empty());
}

// The holder takes no lock, yet Open still fails with EBUSY. The error text is the path, then
// ":\n\r", then the system message.
TEST_F(HeldPort, OpenRefusesAPortThatAProgramHoldsWithoutALock) {
  PortHolderProcess terminal(pty.slavePath(), "minicom");
  ASSERT_TRUE(terminal.ready());
  TSerial serial;
  EXPECT_FALSE(serial.Open(pty.slavePath(), 57600));
  EXPECT_EQ(serial.lastError(), static_cast<uint32_t>(EBUSY));
  EXPECT_EQ(serial.errorText(), pty.slavePath() + ":\n\rDevice or resource busy");
  EXPECT_FALSE(serial.opened());

  const std::string advice = OpenFailureAdvice(GatherPortFacts(pty.slavePath(), EBUSY));
  EXPECT_TRUE(contains(advice, pty.slavePath() + " is in use by minicom (pid " +
                                   std::to_string(terminal.pid()) + ")."))
      << advice;

  // With the holder gone the same open succeeds, which shows the busy state came only from the
  // holder.
  terminal.stop();
  EXPECT_TRUE(serial.Open(pty.slavePath(), 57600)) << serial.errorText();
}

// The NoAccessUser scope ends before the advice is checked, so permissions and identity are back
// in place before any assertion can return early; a skip inside the scope also runs its
// destructor.
TEST_F(HeldPort, APortTheUserMayNotOpenNamesTheGroupAndTheCommand) {
  std::string advice;
  uint32_t error = 0;
  {
    NoAccessUser user(pty.slavePath());
    if (!user.active()) GTEST_SKIP() << "cannot take away the permission to open the port";
    TSerial serial;
    EXPECT_FALSE(serial.Open(pty.slavePath(), 57600));
    error = serial.lastError();
    advice = OpenFailureAdvice(GatherPortFacts(pty.slavePath(), static_cast<int>(error)));
    EXPECT_EQ(TSerial::Probe(pty.slavePath()), PortState::NoAccess);
  }
  EXPECT_EQ(error, static_cast<uint32_t>(EACCES));
  EXPECT_TRUE(contains(advice, "Your user may not open " + pty.slavePath())) << advice;
  // The command must stand on its own indented line, so it can be copied as it is.
  EXPECT_TRUE(contains(advice, "\n    sudo usermod -aG dialout $USER\n")) << advice;
  EXPECT_TRUE(contains(advice, "log out and in again")) << advice;
}

}  // namespace
}  // namespace tessar
