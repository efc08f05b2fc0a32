// tessar-cli labelling get|put|restore-defaults against the simulated labeller: the file, the
// firmware check, the zero warnings, the failed entry named on standard error and the exit
// codes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "LabellingFixture.h"
#include "apps/labelling/LabellingRecord.h"
#include "cli/TessarCli.h"

namespace tessar::testing {
namespace {

using namespace labelling;

class LabellingCli : public LabellingFixture {
 protected:
  void startFree(std::optional<uint8_t> code = 96) {
    ASSERT_NO_FATAL_FAILURE(start(code));
    // The port is tessar-cli's now.
    state->master.CloseLink();
  }
  int run(std::vector<std::string> args) {
    // A time-out a loaded machine cannot miss by accident with its one attempt.
    std::vector<std::string> all{
        "--port", simulator->ptyPath(), "--baud", "115200", "--timeout", "1000", "--single"};
    all.insert(all.end(), args.begin(), args.end());
    out.str("");
    err.str("");
    return RunTessarCli(all, out, err);
  }
  std::string file(const char* name) { return (dir / name).string(); }

  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(LabellingCli, GetThenPutWithStore) {
  ASSERT_NO_FATAL_FAILURE(startFree());
  ASSERT_NO_FATAL_FAILURE(setEntry(0x2117, 0, 2500));
  const std::string saved = file("labels.cfg");
  ASSERT_EQ(run({"labelling", "get", saved}), 0) << err.str();
  LabellingRecord record;
  ASSERT_EQ(LoadLabellingFile(saved, record), LoadStatus::Loaded);
  EXPECT_EQ(record.at(40), 2500);

  record.set(84, 36000);
  ASSERT_TRUE(SaveLabellingFile(saved, record));
  EXPECT_EQ(run({"labelling", "put", saved, "--store"}), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(entry(0x2111), 36000u);
  drive().powerCycle();
  EXPECT_EQ(entry(0x2111), 36000u);

  EXPECT_EQ(run({"labelling", "restore-defaults", "--yes"}), 0) << err.str();
  EXPECT_EQ(entry(0x2111), 30000u);
  EXPECT_EQ(entry(0x2117), 3000u);
}

TEST_F(LabellingCli, ZeroValuesAreWarnedAndWrittenAllTheSame) {
  ASSERT_NO_FATAL_FAILURE(startFree());
  const std::string saved = file("zero.cfg");
  LabellingRecord record;
  record.set(4, 1);
  record.set(8, 1);
  record.set(12, 1);
  record.set(16, 1);
  record.set(28, 1);
  record.set(88, 1);
  ASSERT_TRUE(SaveLabellingFile(saved, record));  // G1 and the working speed are 0
  EXPECT_EQ(run({"labelling", "put", saved}), 0);
  EXPECT_EQ(err.str(),
            "tessar-cli: warning: The G1 Pulley parameter must be different to zero!\n"
            "tessar-cli: warning: The Working Speed parameter must be different to zero!\n");
  EXPECT_EQ(entry(0x2100), 0u);
}

TEST_F(LabellingCli, FailuresAndTheirExitCodes) {
  ASSERT_NO_FATAL_FAILURE(startFree(112));
  const std::string saved = file("labels.cfg");
  EXPECT_EQ(run({"labelling", "get", saved}), 1);
  EXPECT_NE(err.str().find("application code 112"), std::string::npos) << err.str();
  EXPECT_FALSE(std::filesystem::exists(saved));

  // Not a labelling file, or none: nothing goes to the drive.
  std::ofstream(saved, std::ios::binary) << "LABELLING Z805\n" << std::string(452, '\0');
  EXPECT_EQ(run({"labelling", "put", saved}), 2);
  EXPECT_EQ(run({"labelling", "put", file("missing.cfg")}), 2);
  // Restoring asks first; without a terminal it needs --yes.
  EXPECT_EQ(run({"labelling", "restore-defaults"}), 2);
  EXPECT_EQ(run({"labelling", "get", saved, "--node", "0"}), 2);
}

TEST_F(LabellingCli, AFailedEntryIsNamed) {
  ASSERT_NO_FATAL_FAILURE(startFree());
  const std::string saved = file("labels.cfg");
  // The firmware check, then the value of the third entry (roll diameter) refused.
  ASSERT_NO_FATAL_FAILURE(refuseAfter(3 + 3 * 2 + 2, 10));
  EXPECT_EQ(run({"labelling", "get", saved}), 1);
  EXPECT_EQ(err.str(), "tessar-cli: cannot read object 2102h.0\n");
  EXPECT_FALSE(std::filesystem::exists(saved));
}

TEST_F(LabellingCli, ADriveWithoutTheApplicationIsRefused) {
  ASSERT_NO_FATAL_FAILURE(startFree(std::nullopt));
  EXPECT_EQ(run({"labelling", "restore-defaults", "--yes"}), 1);
  EXPECT_EQ(err.str(), "tessar-cli: cannot read the application code, object 4004h.7\n");
}

}  // namespace
}  // namespace tessar::testing
