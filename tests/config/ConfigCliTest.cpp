// tessar-cli config get|put|diff|store|restore against a simulated drive: the files, the
// printed differences, the failed objects on standard error and the exit codes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ConfigFixture.h"
#include "cli/TessarCli.h"

namespace tessar::testing {
namespace {

// Starts the simulated drive the way ConfigFixture does. It then closes the program's own link so
// that RunTessarCli can open the pseudo-terminal itself.
class ConfigCli : public ConfigFixture {
 protected:
  void startFree(sim::DriveProfileId profile = sim::DriveProfileId::VarelloV2,
                 std::vector<uint16_t> refused = {}, std::vector<sim::ClampRange> clamps = {}) {
    ASSERT_NO_FATAL_FAILURE(start(profile, std::move(refused), std::move(clamps)));
    // The port is tessar-cli's now.
    state->master.CloseLink();
  }
  // Every run gets the simulator's port and a 100 ms time-out. The output buffers are emptied
  // first, so each check sees only this run's stdout and stderr.
  int run(std::vector<std::string> args) {
    std::vector<std::string> all{"--port", simulator->ptyPath(), "--timeout", "100"};
    all.insert(all.end(), args.begin(), args.end());
    out.str("");
    err.str("");
    return RunTessarCli(all, out, err);
  }
  std::string file(const char* name) { return (dir / name).string(); }
  // Replaces the value field of a register's object line in a configuration file.
  void editLine(const std::string& path, const char* head, const char* replacement) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    // The head is searched after a newline, so it matches only at the start of an object line. For
    // example, "1017 " does not match inside another line's value.
    const size_t at = all.find(std::string("\n") + head);
    ASSERT_NE(at, std::string::npos) << head;
    // The line ends at its '\r'. Everything from the head up to that point is replaced, and the
    // CRLF ending is kept.
    const size_t end = all.find('\r', at + 1);
    all.replace(at + 1, end - at - 1, replacement);
    // The file is written back in binary mode, so the CRLF endings stay as they were.
    std::ofstream(path, std::ios::binary) << all;
  }

  std::ostringstream out;
  std::ostringstream err;
};

// When the file matches the drive, diff exits 0 and prints nothing. Once the file differs, diff
// exits 3 and prints the register, its name, the file's value and the drive's value.
TEST_F(ConfigCli, GetPutAndDiffRoundTrip) {
  ASSERT_NO_FATAL_FAILURE(startFree());
  const std::string saved = file("drive.cfg");
  ASSERT_EQ(run({"config", "get", saved}), 0) << err.str();
  ASSERT_EQ(run({"config", "diff", saved}), 0) << err.str() << out.str();
  EXPECT_EQ(out.str(), "");

  // Profile_Velocity 0x1017 = 3000 in the file; the drive still holds its own.
  const uint32_t before = onDrive(0x1017, 2);
  ASSERT_NE(before, 3000u);
  // 0bb8 in hex is 3000. The last field marks the object to be sent.
  ASSERT_NO_FATAL_FAILURE(editLine(saved, "1017 ", "1017 0bb8 0.000000 1"));
  EXPECT_EQ(run({"config", "diff", saved}), 3);
  EXPECT_EQ(out.str(), "1017 Profile_Velocity 3000 " + std::to_string(before) + "\n");

  EXPECT_EQ(run({"config", "put", saved, "--verify"}), 0) << err.str();
  EXPECT_EQ(onDrive(0x1017, 2), 3000u);
  // After the put, a diff limited to table 2 finds no difference.
  EXPECT_EQ(run({"config", "diff", saved, "--table", "2"}), 0) << out.str();

  EXPECT_EQ(run({"config", "store"}), 0);
  EXPECT_EQ(out.str(), "Drive Parameters stored in non volatile RAM!\n");
  EXPECT_EQ(run({"config", "restore"}), 0);
  EXPECT_NE(onDrive(0x1017, 2), 3000u);
}

// Registers 0x1017 and 0x2203 are refused by the drive. Get still writes the file, exits 1, and
// names each failed object on stderr in register order.
TEST_F(ConfigCli, FailedObjectsAreNamedAndExitOne) {
  ASSERT_NO_FATAL_FAILURE(startFree(sim::DriveProfileId::VarelloV2, {0x1017, 0x2203}));
  const std::string saved = file("drive.cfg");
  EXPECT_EQ(run({"config", "get", saved}), 1);
  EXPECT_EQ(err.str(), "1017 Profile_Velocity\n2203 Drive_Working_Settings_Extended\n");
  // What failed is in the file unmarked, so a put of it sends only what was read.
  EXPECT_EQ(run({"config", "put", saved}), 0) << err.str();
  ASSERT_NO_FATAL_FAILURE(editLine(saved, "1017 ", "1017 0bb8 0.000000 1"));
  // The edit marks 0x1017, so the put now tries to send it. The drive refuses it, and only that
  // object is named.
  EXPECT_EQ(run({"config", "put", saved}), 1);
  EXPECT_EQ(err.str(), "1017 Profile_Velocity\n");
  // Diff cannot read either refused register, so both are named and diff exits 1.
  EXPECT_EQ(run({"config", "diff", saved}), 1);
  EXPECT_EQ(err.str(), "1017 Profile_Velocity\n2203 Drive_Working_Settings_Extended\n");
}

// The drive clamps two-word 0x1017 to the range 0..5000. The file asks for 0x2328 = 9000. A plain
// put exits 0, but --verify reads back 5000, reports both values and exits 1.
TEST_F(ConfigCli, PutWithVerifyNamesWhatTheDriveKeptOtherwise) {
  ASSERT_NO_FATAL_FAILURE(startFree(sim::DriveProfileId::VarelloV2, {}, {{0x1017, 2, 0, 5000}}));
  const std::string saved = file("drive.cfg");
  ASSERT_EQ(run({"config", "get", saved}), 0) << err.str();
  ASSERT_NO_FATAL_FAILURE(editLine(saved, "1017 ", "1017 2328 0.000000 1"));
  EXPECT_EQ(run({"config", "put", saved}), 0);
  EXPECT_EQ(run({"config", "put", saved, "--verify"}), 1);
  EXPECT_EQ(err.str(), "1017 Profile_Velocity sent 9000, drive 5000\n");
}

// The range check runs before any write. One bad value stops the whole put with exit 2, and
// 0x1017's valid 3000 is not sent either.
TEST_F(ConfigCli, PutRefusesAFileWithValuesNoRegisterHolds) {
  ASSERT_NO_FATAL_FAILURE(startFree());
  const std::string saved = file("drive.cfg");
  ASSERT_EQ(run({"config", "get", saved}), 0) << err.str();
  const uint32_t deceleration = onDrive(0x101A, 1);
  const uint32_t velocity = onDrive(0x1017, 2);
  // 70000 in the one-register Profile_Deceleration would go out as 4464.
  ASSERT_NO_FATAL_FAILURE(editLine(saved, "101a ", "101a 11170 0.000000 1"));
  ASSERT_NO_FATAL_FAILURE(editLine(saved, "1017 ", "1017 0bb8 0.000000 1"));
  EXPECT_EQ(run({"config", "put", saved, "--verify"}), 2);
  EXPECT_EQ(err.str(),
            "tessar-cli: Nothing sent: values out of their objects' range!\n"
            "Profile_Deceleration: 70000 is out of range (-32768..65535)!\n");
  EXPECT_EQ(onDrive(0x101A, 1), deceleration);
  EXPECT_EQ(onDrive(0x1017, 2), velocity);
  // The whole value is compared: the drive does not hold it.
  EXPECT_EQ(run({"config", "diff", saved}), 3);
  EXPECT_EQ(out.str(), "1017 Profile_Velocity 3000 " + std::to_string(velocity) +
                           "\n101A Profile_Deceleration 70000 " + std::to_string(deceleration) +
                           "\n");
}

// A bad node (0) or table (7) exits 2. A missing file, a refused store on 0x2301, or an absent
// node 9 each exit 1. The get from the absent node creates no file.
TEST_F(ConfigCli, BadArgumentsAndAbsentDrive) {
  ASSERT_NO_FATAL_FAILURE(startFree());
  EXPECT_EQ(run({"config", "get", file("x.cfg"), "--node", "0"}), 2);
  EXPECT_EQ(run({"config", "diff", file("x.cfg"), "--table", "7"}), 2);
  EXPECT_EQ(run({"config", "put", file("missing.cfg"), "--table", "2"}), 1);
  EXPECT_NE(err.str().find("cannot open"), std::string::npos) << err.str();
  drive().guards().refuse(0x2301);
  EXPECT_EQ(run({"config", "store"}), 1);
  EXPECT_EQ(err.str(), "tessar-cli: Unable to store parameters in non volatile RAM!\n");
  EXPECT_EQ(run({"config", "get", file("x.cfg"), "--node", "9"}), 1);
  EXPECT_FALSE(std::filesystem::exists(file("x.cfg")));
}

}  // namespace
}  // namespace tessar::testing
