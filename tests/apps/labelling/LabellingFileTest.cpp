// The labelling record byte for byte, and its configuration file: the header of both
// variants, a read-only file that loads, files that are refused and leave the record alone,
// and a failed save that keeps the previous file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "AsOtherUser.h"
#include "apps/labelling/LabellingRecord.h"
#include "support/TempDir.h"

namespace tessar::testing {
namespace {

namespace fs = std::filesystem;
using namespace labelling;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every 4-byte field differs, e.g. offset 4 holds 0x81020304, and the 0x81 top byte makes each one
// negative, so byte-order, offset and sign errors all show.
LabellingRecord sample() {
  LabellingRecord record;
  for (int offset = 0; offset < kRecordBytes; offset += 4)
    record.set(offset, static_cast<int32_t>(0x81020300u + static_cast<uint32_t>(offset)));
  return record;
}

class LabellingFile : public ::testing::Test {
 protected:
  // Permissions go back to all in SetUp and TearDown, so a test that narrows them cannot stop
  // remove_all.
  void SetUp() override {
    dir = MakeTestDir("tessar-labelling-file");
    fs::permissions(dir, fs::perms::all);
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::all);
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(LabellingFile, RecordIsLittleEndianFieldByField) {
  LabellingRecord record;
  record.set(0, 0x04030201);
  // -2 must come out as FE FF FF FF, and offset 448 holds the last field of the 452-byte record.
  record.set(332, -2);
  record.set(448, 0x7F000080);
  const auto bytes = record.bytes();
  EXPECT_EQ(bytes.size(), 452u);
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)),
            (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 332, bytes.begin() + 336)),
            (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 448, bytes.end())),
            (std::vector<uint8_t>{0x80, 0, 0, 0x7F}));
  LabellingRecord back;
  back.setBytes(bytes);
  EXPECT_EQ(back, record);
}

TEST_F(LabellingFile, SavedFileIsTheHeaderAndTheRecord) {
  const fs::path path = dir / "a.cfg";
  ASSERT_TRUE(SaveLabellingFile(path.string(), sample()));
  const std::string bytes = readAll(path);
  // The file is the 15-byte header "LABELLING Z771\n" followed by the 452 record bytes and nothing
  // else.
  ASSERT_EQ(bytes.size(), 15u + 452u);
  EXPECT_EQ(bytes.substr(0, 15), std::string("LABELLING Z771\n"));
  const auto body = sample().bytes();
  EXPECT_EQ(bytes.substr(15), std::string(body.begin(), body.end()));
  LabellingRecord loaded;
  EXPECT_EQ(LoadLabellingFile(path.string(), loaded), LoadStatus::Loaded);
  EXPECT_EQ(loaded, sample());
}

TEST_F(LabellingFile, AReadOnlyFileLoads) {
  const fs::path path = dir / "read-only.cfg";
  ASSERT_TRUE(SaveLabellingFile(path.string(), sample()));
  // Read permission only; AsOtherUser drops root's rights, which would otherwise override the
  // mode, so the load must open the file for reading only.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(AsOtherUser([&path] {
    LabellingRecord loaded;
    return LoadLabellingFile(path.string(), loaded) == LoadStatus::Loaded && loaded == sample();
  }));
}

TEST_F(LabellingFile, RefusedFilesLeaveTheRecordAsItWas) {
  const auto body = sample().bytes();
  const std::string record(body.begin(), body.end());
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each case gets the length, the variant, the line ending or the line feed wrong, and each must
  // be refused.
  const Case cases[] = {
      {"one byte short", "LABELLING Z771\n" + record.substr(1)},
      {"header only", "LABELLING Z771\n"},
      {"empty", ""},
      {"the other variant", "LABELLING Z805\n" + record},
      {"carriage return", "LABELLING Z771\r\n" + record},
      {"no line feed", "LABELLING Z771" + record},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / "bad.cfg";
    writeAll(path, c.bytes);
    LabellingRecord kept;
    // Offset 64 set beforehand shows that a refused load writes nothing into the record.
    kept.set(64, 5);
    EXPECT_EQ(LoadLabellingFile(path.string(), kept), LoadStatus::NotLabellingFile) << c.name;
    LabellingRecord expected;
    expected.set(64, 5);
    EXPECT_EQ(kept, expected) << c.name;
  }
  LabellingRecord untouched;
  // A missing file is reported as CannotOpen, not as NotLabellingFile.
  EXPECT_EQ(LoadLabellingFile((dir / "missing.cfg").string(), untouched), LoadStatus::CannotOpen);
}

TEST_F(LabellingFile, AFailedSaveKeepsThePreviousFile) {
  const fs::path path = dir / "old.cfg";
  ASSERT_TRUE(SaveLabellingFile(path.string(), sample()));
  const std::string before = readAll(path);
  // A save that runs out of room half-way: no file may grow past 100 bytes.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    std::string error;
    ::_exit(SaveLabellingFile(path.string(), LabellingRecord{}, &error) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail";
  // The previous 467-byte file, already past the 100-byte limit, must still hold the same bytes
  // after the failed save.
  EXPECT_EQ(readAll(path), before);
}

}  // namespace
}  // namespace tessar::testing
