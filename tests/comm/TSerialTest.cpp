// The serial port class on a real pseudo-terminal.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

#include "comm/CommSettings.h"
#include "comm/TSerial.h"
#include "support/Elapsed.h"
#include "support/PtyPair.h"

namespace tessar {
namespace {

using namespace std::chrono_literals;
using tessar::testing::Clock;
using tessar::testing::MsSince;
using tessar::testing::PtyPair;

// Every frame format index is combined with every rate in BaudTable on the same pseudo-terminal.
// termios2 reports the exact rate, so rates without a standard speed constant are checked as well.
TEST(TSerial, OpensEveryBaudRateExactlyWithEveryFrameFormat) {
  PtyPair pty;
  for (int format = 0; format < kFrameFormatCount; ++format) {
    for (uint32_t baud : BaudTable) {
      TSerial serial;
      ASSERT_TRUE(serial.Open(pty.slavePath(), baud, format)) << serial.errorText();
      struct termios2 tio {};
      ASSERT_EQ(ioctl(serial.fileDescriptor(), TCGETS2, &tio), 0);
      EXPECT_EQ(tio.c_ospeed, baud);
      EXPECT_EQ(tio.c_ispeed, baud);
      // A pseudo-terminal keeps the stop bits and the parity sense but always reports 8 data
      // bits without parity; the layout the port was given says the rest.
      const bool odd = format == 2 || format == 5;
      EXPECT_EQ((tio.c_cflag & PARODD) != 0, odd) << format;
      EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, format >= 3) << format;
      FrameLayout layout;
      ASSERT_TRUE(serial.GetDCB(layout));
      EXPECT_EQ(layout.byteSize, 8);
      const Parity parity[] = {Parity::None, Parity::Even, Parity::Odd,
                               Parity::None, Parity::Even, Parity::Odd};
      EXPECT_EQ(layout.parity, parity[format]) << format;
      // Raw bytes: no echo, no line editing, no translation either way.
      EXPECT_EQ(tio.c_lflag & (ECHO | ICANON | ISIG), 0u);
      EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
      EXPECT_EQ(tio.c_oflag & OPOST, 0u);
      // Bit time is in whole microseconds and truncates. At 57600 baud, 1000000 / 57600 gives 17.
      EXPECT_EQ(serial.bitTimeUs(), 1000000 / baud);
    }
  }
  // An unknown frame format is 8N1.
  TSerial serial;
  // Format 9 lies outside the known range of formats.
  ASSERT_TRUE(serial.Open(pty.slavePath(), 9600, 9));
  FrameLayout layout;
  ASSERT_TRUE(serial.GetDCB(layout));
  EXPECT_EQ(layout.parity, Parity::None);
  EXPECT_EQ(layout.stopBits, StopBits::One);
}

// Each failed Open calls OnError once. The text is a prefix, a path or the name of the failed
// step, then "\n\r", then the system's message for the error number.
TEST(TSerial, OpenFailuresCarryTheirPrefixAndTheSystemMessage) {
  int errors = 0;
  TSerial serial;
  serial.OnError = [&](TSerial&) { ++errors; };
  EXPECT_FALSE(serial.Open("/dev/ttyNOSUCHPORT7", 57600));
  EXPECT_EQ(serial.errorText(), "/dev/ttyNOSUCHPORT7:\n\rNo such file or directory");
  EXPECT_EQ(serial.lastError(), static_cast<uint32_t>(ENOENT));
  EXPECT_FALSE(serial.opened());
  EXPECT_EQ(errors, 1);

  // Not a terminal: the layout cannot be read.
  EXPECT_FALSE(serial.Open("/dev/null", 57600));
  EXPECT_EQ(serial.errorText().rfind("GetCommState:\n\r", 0), 0u) << serial.errorText();
  EXPECT_FALSE(serial.opened());
  EXPECT_EQ(errors, 2);
}

// Opening puts the line in exclusive mode, so a second TSerial on the same path gets EBUSY until
// the first one closes.
TEST(TSerial, APortHeldByAnotherOwnerIsInUse) {
  PtyPair pty;
  TSerial first;
  ASSERT_TRUE(first.Open(pty.slavePath(), 57600));
  TSerial second;
  EXPECT_FALSE(second.Open(pty.slavePath(), 57600));
  EXPECT_EQ(second.lastError(), static_cast<uint32_t>(EBUSY));
  EXPECT_EQ(second.errorText().rfind(pty.slavePath() + ":\n\r", 0), 0u) << second.errorText();
  ASSERT_TRUE(first.Close());
  EXPECT_TRUE(second.Open(pty.slavePath(), 57600)) << second.errorText();
}

TEST(TSerial, ExclusiveModeEndsWithTheOwnerThatSetIt) {
  PtyPair pty;
  // Another user of the line that stays (as a simulator keeps its side open).
  const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  int exclusive = 0;
  TSerial serial;
  ASSERT_TRUE(serial.Open(pty.slavePath(), 57600));
  ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);

  // A second opener that is refused does not end the owner's exclusive mode.
  TSerial refused;
  EXPECT_FALSE(refused.Open(pty.slavePath(), 57600));
  ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);

  // The flag belongs to the line, which other still holds, so Close itself has to clear it for the
  // check below to pass.
  ASSERT_TRUE(serial.Close());
  ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "the next user without root rights could not open the port";
  ::close(other);
}

// With nothing waiting, Read waits about 50 ms, calls OnTimeOutRx and returns false. The 49 to 500
// ms bounds allow for scheduling.
TEST(TSerial, ReadTakesWhatIsThereOrWaitsFiftyMillisecondsForTheFirstByte) {
  PtyPair pty;
  TSerial serial;
  int rxTimeouts = 0;
  serial.OnTimeOutRx = [&](TSerial&) { ++rxTimeouts; };
  ASSERT_TRUE(serial.Open(pty.slavePath(), 115200));

  uint8_t byte = 0;
  auto start = Clock::now();
  EXPECT_FALSE(serial.Read(&byte, 1));
  const long waited = MsSince(start);
  EXPECT_GE(waited, 49);
  EXPECT_LT(waited, 500);
  EXPECT_EQ(rxTimeouts, 1);

  // Bytes already received come back at once, even fewer than asked.
  pty.write({0x11, 0x22, 0x33});
  std::this_thread::sleep_for(20ms);
  uint8_t buffer[8] = {};
  size_t received = 0;
  start = Clock::now();
  // Asking for 8 bytes and getting 3 still counts as a timeout: the call returns false and
  // OnTimeOutRx runs a second time. It returns within 40 ms because bytes were already there.
  EXPECT_FALSE(serial.Read(buffer, sizeof buffer, &received));
  EXPECT_LT(MsSince(start), 40);
  EXPECT_EQ(received, 3u);
  EXPECT_EQ(buffer[2], 0x33);
  EXPECT_EQ(rxTimeouts, 2);

  pty.write({0x44});
  // One byte asked and one waiting is a full read, so no timeout is counted.
  EXPECT_TRUE(serial.Read(&byte, 1));
  EXPECT_EQ(byte, 0x44);
  EXPECT_EQ(rxTimeouts, 2);
}

TEST(TSerial, WritesReachTheLineAndPurgeDropsWhatWasReceived) {
  PtyPair pty;
  TSerial serial;
  ASSERT_TRUE(serial.Open(pty.slavePath(), 57600));
  // A zero-length write with a null buffer succeeds.
  EXPECT_TRUE(serial.Write(nullptr, 0));
  // The bytes include LF, CR, XON and XOFF. Reading them back unchanged shows there is no output
  // translation and no software flow control.
  EXPECT_TRUE(serial.Write(reinterpret_cast<const uint8_t*>("\x01\x0A\x0D\x11\x13"), 5));
  EXPECT_EQ(pty.read(5, 500ms), (std::vector<uint8_t>{0x01, 0x0A, 0x0D, 0x11, 0x13}));

  // RS-485 write: the bytes go out the same way (a pseudo-terminal has no RTS to move).
  const uint8_t frame[] = {0x01, 0x03, 0x40, 0x00, 0x00, 0x01, 0x90, 0x0A};
  EXPECT_TRUE(serial.Write485(frame, sizeof frame));
  EXPECT_EQ(pty.read(8, 500ms), std::vector<uint8_t>(frame, frame + 8));

  pty.write({0xAA, 0xBB});
  // The pause lets the bytes cross the pseudo-terminal before RXPending looks for them.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(serial.RXPending());
  EXPECT_TRUE(serial.PurgeRx());
  EXPECT_FALSE(serial.RXPending());
  uint8_t byte;
  EXPECT_FALSE(serial.Read(&byte, 1));
}

// On a port that was never opened, every call fails instead of reaching the system. Close succeeds
// on a closed port, both before and after a real open.
TEST(TSerial, ClosedPortRefusesWorkAndClosingTwiceIsHarmless) {
  TSerial serial;
  EXPECT_TRUE(serial.Close());
  uint8_t byte = 0;
  EXPECT_FALSE(serial.Read(&byte, 1));
  EXPECT_FALSE(serial.Write(&byte, 1));
  EXPECT_FALSE(serial.Write485(&byte, 1));
  FrameLayout layout;
  EXPECT_FALSE(serial.SetDCB(layout));
  CommTimeouts timeouts;
  EXPECT_FALSE(serial.SetTimeouts(timeouts));
  EXPECT_FALSE(serial.RXPending());

  PtyPair pty;
  ASSERT_TRUE(serial.Open(pty.slavePath(), 57600));
  EXPECT_TRUE(serial.Close());
  EXPECT_TRUE(serial.Close());
  EXPECT_FALSE(serial.opened());
}

TEST(TSerial, SecondOpenFormAndLayoutChangesApplyToThePort) {
  PtyPair pty;
  TSerial serial;
  // The layout read back is 7 data bits, even parity and two stop bits, and the timeouts below are
  // those this form of Open sets.
  ASSERT_TRUE(serial.Open(pty.slavePath(), 19200, 7, 2, 2));
  struct termios2 tio {};
  ASSERT_EQ(ioctl(serial.fileDescriptor(), TCGETS2, &tio), 0);
  EXPECT_EQ(tio.c_ospeed, 19200u);
  EXPECT_EQ(tio.c_cflag & PARODD, 0u);
  EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
  FrameLayout given;
  ASSERT_TRUE(serial.GetDCB(given));
  EXPECT_EQ(given.byteSize, 7);
  EXPECT_EQ(given.parity, Parity::Even);
  CommTimeouts timeouts;
  ASSERT_TRUE(serial.GetTimeouts(timeouts));
  EXPECT_EQ(timeouts.readInterval, 1u);
  EXPECT_EQ(timeouts.readTotalMultiplier, 1u);
  EXPECT_EQ(timeouts.readTotalConstant, 0u);

  FrameLayout layout;
  ASSERT_TRUE(serial.GetDCB(layout));
  layout.baudRate = 250000;  // not one of the standard constants
  ASSERT_TRUE(serial.SetDCB(layout));
  ASSERT_EQ(ioctl(serial.fileDescriptor(), TCGETS2, &tio), 0);
  EXPECT_EQ(tio.c_ospeed, 250000u);
  // At 250000 baud the bit time is 1000000 / 250000 = 4 µs.
  EXPECT_EQ(serial.bitTimeUs(), 4u);
}

TEST(TSerial, BusyWaitsLastAtLeastTheirTime) {
  TSerial serial;
  auto start = Clock::now();
  serial.DelaymSec(35);
  EXPECT_GE(MsSince(start), 35);
  // Around the moment where the sleep gives way to the spin, and the frame gaps of the
  // faster rates.
  for (const int us : {50, 250, 299, 300, 301, 350, 1000, 1500, 2000}) {
    for (int round = 0; round < 10; ++round) {
      start = Clock::now();
      // Whole milliseconds go through DelaymSec and the rest through DelayuSec. Each length runs
      // ten rounds, and no round may be shorter than the time asked.
      if (us % 1000 == 0) {
        serial.DelaymSec(us / 1000);
      } else {
        serial.DelayuSec(us);
      }
      ASSERT_GE(Clock::now() - start, std::chrono::microseconds(us)) << us << " us";
    }
  }
}

}  // namespace
}  // namespace tessar
