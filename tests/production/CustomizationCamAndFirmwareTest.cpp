// The customization's paths that need more of the simulated drive: the cam table of a kvPLC
// drive sent and stored, and its bounded wait for the store; the PKR family's short form from
// its legacy firmware file; and a board whose firmware differs, programmed from the HVX00
// folder, that then reports the code's configuration.
#include <cmath>

#include "CamFile.h"
#include "CustomizationFixture.h"
#include "shared/FirmwareTags.h"
#include "sim/BootLoader.h"

namespace tessar::production {
namespace {

using namespace std::chrono_literals;

// The cam configuration of a Varello V2 drive: kvPLC code 0x490, firmware V02 r10.
constexpr char kCamCode[] = "C004900210123";

class CustomizationPathsTest : public CustomizationTest {
 protected:
  // A drive that runs a kvPLC application, with the cam configuration's factory tree.
  void StartCamDrive(std::chrono::milliseconds camBusy) {
    sim::DriveSetup drive;
    drive.profile = sim::DriveProfileId::VarelloV2;
    drive.productCode = 0x490;
    drive.kvplc = true;
    // The kvPLC download counts its wait for the store in polls, which take no time here.
    drive.kvplcStoreBusy = 0ms;
    drive.camStoreBusy = camBusy;
    drive.storeTime = 0ms;
    drive.resetTime = 0ms;
    ASSERT_NO_FATAL_FAILURE(start(drive));
    std::string error;
    tree = factory::MakeFactoryTree(dir, sim::DriveProfileId::VarelloV2, kNode, &error, 0x490);
    ASSERT_TRUE(tree.has_value()) << error;
    ASSERT_EQ(tree->code, kCamCode);
    ASSERT_FALSE(tree->cam.empty());
  }

  bool sawPhase(const std::string& phase) const {
    return std::find(phases.begin(), phases.end(), phase) != phases.end();
  }
  bool sawMessage(const std::string& text) const {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }

  std::optional<factory::FactoryTree> tree;
};

TEST_F(CustomizationPathsTest, TheSetupFoldersCamTableIsStoredInTheDrive) {
  struct Case {
    const char* what;
    float maxPosition;
    // Spot values of the points (index, value); every other point follows 20·i / max × 2^21.
    std::vector<std::pair<int, int32_t>> spots;
    int32_t maxPositionRow;
  };
  const Case cases[] = {
      {"the line's cam",
       3600.0f,
       {{0, 0}, {1, 11651}, {9, 104858}, {90, 1048576}, {180, 2097152}},
       460800},
      {"a maximum position of 0", 0.0f, {{1, 0}, {180, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    fs::remove_all(dir);
    SetUp();
    phases.clear();
    messages.clear();
    ASSERT_NO_FATAL_FAILURE(StartCamDrive(400ms));
    CamTable table = factory::SimulatedCamTable();
    table.maxPosition = c.maxPosition;
    std::ofstream(tree->cam, std::ios::binary | std::ios::trunc) << factory::CamFileBytes(table);
    RunningClock clock(*this);
    auto customization = Make();
    ASSERT_TRUE(customization->prepare(Answers({"1", "SN0000000000ABCD", kCamCode})));
    const CustomizationResult result = customization->execute();
    EXPECT_TRUE(result.done) << messages.back();
    EXPECT_TRUE(sawPhase("Loading CAM File"));
    EXPECT_TRUE(sawPhase("Downloading CAM File"));
    EXPECT_NE(certificate().find("CAM Name            : Line.kvCAM\n"), std::string::npos);

    // The drive stored all 181 points with the cam store command, and has them in its point
    // registers after the customization's final reset (the last point's low word shares its
    // register with the maximum position).
    const auto stored = drive().storedCamTable();
    ASSERT_TRUE(stored.has_value());
    for (int i = 0; i < 181; ++i) {
      const double expected =
          c.maxPosition == 0 ? 0.0 : 20.0 * i / static_cast<double>(c.maxPosition) * 2097152.0;
      EXPECT_EQ((*stored)[static_cast<size_t>(i)], static_cast<int32_t>(std::llround(expected)))
          << "point " << i;
      if (i < 180) {
        EXPECT_EQ(reg32(0x3100 + 2 * i), (*stored)[static_cast<size_t>(i)]) << i;
      }
    }
    for (const auto& [index, value] : c.spots)
      EXPECT_EQ((*stored)[static_cast<size_t>(index)], value) << "point " << index;
    // The cam's parameters through the dictionary rows.
    EXPECT_EQ(reg32(0x3269), c.maxPositionRow);
    EXPECT_EQ(reg(0x326B), 90 * 128);
    EXPECT_EQ(reg(0x326E), 0x0005);
    EXPECT_EQ(reg(0x326F), 2048);
    EXPECT_EQ(reg32(0x327A), 150000);
    EXPECT_EQ(reg(0x327C), 12);
  }
}

TEST_F(CustomizationPathsTest, ACamStoreThatNeverEndsFailsTheCamStepWithinItsWait) {
  ASSERT_NO_FATAL_FAILURE(StartCamDrive(sim::CamMemory::kBusyForEver));
  setup.camStoreWait = 300ms;
  RunningClock clock(*this);
  auto customization = Make();
  ASSERT_TRUE(customization->prepare(Answers({"1", "SN0000000000ABCD", kCamCode})));
  const CustomizationResult result = customization->execute();
  EXPECT_FALSE(result.done);
  EXPECT_EQ(result.error, kCamSendError);
  EXPECT_TRUE(
      sawMessage("Problem encountered sending the CAM File! Check firmware/kvPLC Application "
                 "compatibility!"));
  EXPECT_EQ(reg32(0x0002), 42);  // the application went through before the cam
  // The steps after the cam still ran; the customization ends unsuccessful, certified.
  EXPECT_TRUE(sawPhase("Downloading Configuration File"));
  EXPECT_EQ(messages.back(),
            "Customization Procedure Unsuccessful! Check for errors and try again! Error: 10");
  EXPECT_NE(certificate().find("Certification Status: Unsuccessful! Error: 10\n"),
            std::string::npos);
  EXPECT_EQ(customization->lot().position, 1);
}

// The tessar profile is a PKR01 drive (model 1286): board versions 49 and 50 take the PKR01H
// firmware, others the PKR01 one, from the PKRxx root, in the short form.
TEST_F(CustomizationPathsTest, ThePkrFamilysShortFormFromTheFactoryToTheCertificate) {
  struct Case {
    uint8_t board;
    const char* code;
    const char* firmwareName;
    bool downloads;
  };
  const Case cases[] = {
      {49, "C004560125123", "PKR01H_02_Fw_C456_V01r25.qfw", false},
      {50, "C004560125123", "PKR01H_02_Fw_C456_V01r25.qfw", false},
      // A drive whose firmware differs takes the code's legacy file and then reports it.
      {51, "C004560126123", "PKR01_01_Fw_C456_V01r26.qfw", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmwareName + std::string(" on board ") + std::to_string(c.board));
    TearDown();
    fs::remove_all(dir);
    SetUp();
    phases.clear();
    messages.clear();
    sim::DriveSetup drive;
    drive.profile = sim::DriveProfileId::Tessar;
    drive.boardVersion = c.board;
    drive.resetTime = 0ms;
    drive.storeTime = 0ms;
    ASSERT_NO_FATAL_FAILURE(start(drive));
    std::string error;
    const auto made =
        factory::MakeFactoryTree(dir, sim::DriveProfileId::Tessar, kNode, &error, 0, c.board);
    ASSERT_TRUE(made.has_value()) << error;
    ASSERT_EQ(made->setup.parent_path().parent_path().filename(), "PKRxx");
    if (c.downloads) {
      const auto file = sim::makeFirmwareFile(tessar::firmware::kLegacySizes[0], {}, 7,
                                              sim::FirmwareStamp{0x456, 0x0126});
      std::ofstream(made->firmware.parent_path() / c.firmwareName, std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()),
                 static_cast<std::streamsize>(file.size()));
    }
    RunningClock clock(*this);
    auto customization = Make();
    ASSERT_TRUE(customization->prepare(Answers({"1", "SN0000000000ABCD", c.code})));
    const CustomizationResult result = customization->execute();
    EXPECT_TRUE(result.done) << messages.back();
    EXPECT_EQ(sawPhase("Comparing Firmware"), c.downloads);
    EXPECT_EQ(reg(0x40BB), c.downloads ? 0x0126 : 0x0125);
    EXPECT_TRUE(sawPhase("Downloading Configuration File"));
    EXPECT_EQ(reg(0x1010), 300);
    EXPECT_EQ(reg(0x40B8) & 0xFF, kNode);
    EXPECT_NE(certificate().find(std::string("Firmware Name       : ") + c.firmwareName + "\n"),
              std::string::npos);
    EXPECT_NE(certificate().find("Certification Status: Successful\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(setup.folders.benchSignal / kBenchSignalFile));
  }
}

TEST_F(CustomizationPathsTest, ABoardWithOtherFirmwareIsProgrammedFromTheBoardFolder) {
  sim::DriveSetup board;
  board.profile = sim::DriveProfileId::VarelloV2;
  board.type = 51;  // an HVX00 board, configuration 0x432, firmware V02 r10
  board.resetTime = 50ms;
  ASSERT_NO_FATAL_FAILURE(start(board));
  constexpr char kBoardCode[] = "H00433021";
  std::string error;
  const auto file = factory::MakeBoardFirmware(setup.folders.root, kBoardCode, 51, &error);
  ASSERT_TRUE(file.has_value()) << error;
  RunningClock clock(*this);
  auto customization = Make();
  ASSERT_TRUE(customization->prepare(Answers({"2", "SN0000000000ABCD", kBoardCode})));
  const CustomizationResult result = customization->execute();
  EXPECT_TRUE(result.done) << messages.back();
  EXPECT_TRUE(sawPhase("Loading Firmware File"));
  EXPECT_TRUE(sawPhase("Downloading Firmware"));
  EXPECT_TRUE(sawPhase("Waiting System Reset"));
  EXPECT_TRUE(fs::exists(setup.folders.benchSignal / kBenchSignalFile));
  EXPECT_EQ(customization->lot().position, 2);

  // The board runs the file: its checksum, configuration and version.
  std::ifstream in(*file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const size_t image = bytes.size() - tessar::firmware::kTagLength;
  const uint16_t checksum = static_cast<uint16_t>(static_cast<uint8_t>(bytes[image - 2]) |
                                                  static_cast<uint8_t>(bytes[image - 1]) << 8);
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", checksum);
  EXPECT_EQ(fileShown, "HVX00_00_Fw_C433_V02r01.qfw " + std::string(hex));
  std::this_thread::sleep_for(100ms);  // past its restart
  EXPECT_FALSE(drive().inBootLoader());
  EXPECT_EQ(reg(0x4098), checksum);
  EXPECT_EQ(reg(0x40BA), 0x433);
  EXPECT_EQ(reg(0x40BB), 0x0201);

  // The next system of the lot on the same board: already right, no download.
  phases.clear();
  ASSERT_TRUE(customization->prepare(Answers({"SN0000000000ABCE", kBoardCode})));
  EXPECT_TRUE(customization->execute().done) << messages.back();
  EXPECT_FALSE(sawPhase("Downloading Firmware"));
  EXPECT_EQ(printed.size(), 1u);  // the lot of two is complete
}

}  // namespace
}  // namespace tessar::production
