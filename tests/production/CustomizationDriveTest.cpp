// The final customization against a simulated Varello drive on a pseudo-terminal, with a small
// factory tree (the one make-factory lays out) in a temporary folder: the drive branch from the
// factory's files to the certificate, the lot and the test bench's signal; a board whose
// configuration is already right; and the failures that end in the certificate with their error
// code.
#include "CustomizationFixture.h"

namespace tessar::production {
namespace {

TEST_F(CustomizationTest, DriveBranchFromTheFactoryToTheCertificateAndTheLot) {
  ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2));
  ASSERT_NO_FATAL_FAILURE(MakeFactory());
  auto customization = Make();

  ASSERT_TRUE(customization->prepare(Answers({"2", "SN0000000000ABCD", kDriveCode})));
  const CustomizationResult result = customization->execute();
  EXPECT_TRUE(result.done) << (messages.empty() ? "" : messages.back());
  EXPECT_EQ(result.error, kNoError);
  EXPECT_EQ(messages.back(), kSucceeded);
  EXPECT_EQ(notes, "Simulated line: customize the simulated drive.\n");

  // The drive already ran the code's firmware: nothing was programmed, the rest was sent.
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "Comparing Firmware"), 0);
  EXPECT_NE(std::find(phases.begin(), phases.end(), "Downloading Configuration File"),
            phases.end());
  EXPECT_NE(std::find(phases.begin(), phases.end(), "Setting NodeId: 3 BaudRate: 1"), phases.end());
  EXPECT_EQ(reg(0x1010), 300);
  EXPECT_EQ(reg(0x40B8) & 0xFF, kNode);
  EXPECT_EQ(reg(0x40B9) & 0xFF, 1);

  const std::string record = certificate();
  EXPECT_NE(record.find("Customization Code  : C004320210123\n"), std::string::npos);
  EXPECT_NE(record.find("Firmware Name       : WQF01_00_Fw_C432_V02r10.qfw\n"), std::string::npos);
  EXPECT_NE(record.find("Config Name         : Line.cfg\n"), std::string::npos);
  EXPECT_NE(record.find("System Serial Number: SN0000000000ABCD\n"), std::string::npos);
  EXPECT_NE(record.find("Certification Status: Successful\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(setup.folders.benchSignal / kBenchSignalFile));

  // One system of two done: the lot is saved with its line.
  EXPECT_EQ(customization->lot().remaining, 1);
  EXPECT_EQ(customization->lot().position, 2);
  const std::string lotName = customization->lot().name;
  EXPECT_EQ(ReadText(setup.folders.delivery / (lotName + ".txt")), "");
  std::string why;
  const auto saved = LoadLotFiles(setup.folders.lots, &why);
  ASSERT_TRUE(saved.has_value()) << why;
  EXPECT_NE(saved->report.find("1 : SN0000000000ABCD : Customized : C004320210123 : "
                               "WQF01_00_Fw_C432_V02r10.qfw\n"),
            std::string::npos);

  // The same system again counts once; a second one completes the lot. (Each customization
  // ends with a reset of the drive, which the simulated drive's clock must see pass.)
  advance(std::chrono::seconds(10));
  ASSERT_TRUE(customization->prepare(Answers({"SN0000000000ABCD", kDriveCode})));
  EXPECT_TRUE(customization->execute().done) << messages.back();
  EXPECT_EQ(customization->lot().remaining, 1);
  advance(std::chrono::seconds(10));
  ASSERT_TRUE(customization->prepare(Answers({"SN0000000000ABCE", kDriveCode})));
  EXPECT_TRUE(customization->execute().done) << messages.back();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(ReadText(setup.folders.delivery / (lotName + ".txt")),
            "SN0000000000ABCD\nSN0000000000ABCE\n");
  // Until the report is printed no new lot starts; then the lot files go.
  EXPECT_FALSE(customization->prepare(Answers({"1", "SN0000000000ABCF", kDriveCode})));
  customization->lotPrinted();
  EXPECT_FALSE(LotFilesExist(setup.folders.lots));
  EXPECT_FALSE(customization->lot().open());
}

TEST_F(CustomizationTest, FailuresEndInTheCertificateWithTheirCode) {
  ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2));
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int error;
    const char* message;
  };
  const Case cases[] = {
      {"no firmware file", [] {}, kFirmwareFileError,
       "Unable to load Firmware or not valid firmware! Procedure Aborted"},
      {"no setup folder",
       [this] {
         MakeFactory();
         fs::remove_all(setup.folders.root / "ZNTxx" / "Setup");
       },
       kSetupMissingError,
       "Customization Procedure Unsuccessful! Check for errors and try again! "
       "Error: 12"},
      {"restore refused",
       [this] {
         MakeFactory();
         simulator->drive(kNode)->guards().refuse(0x2302);
       },
       kRestoreError, "Unable to restore default parameters!"},
      // These two go through to the drive's final reset: the next case waits it out.
      {"node id refused",
       [this] {
         MakeFactory();
         std::ofstream(setup.folders.root / "ZNTxx/Setup/0123_Line/Baud_Id.txt") << "1\n250\n";
       },
       kNodeSettingsError, "Unable to store new Node Id!"},
      {"motor type refused",
       [this] {
         MakeFactory();
         QSettings(setup.settingsPath, QSettings::IniFormat)
             .setValue("DriveGuards/MotorType", "0x11");
       },
       kMotorTypeError, "Unable to store Motor_Type!"},
  };
  for (const Case& c : cases) {
    advance(std::chrono::seconds(10));
    fs::remove_all(setup.folders.root / "ZNTxx");
    fs::remove(setup.folders.root / "PKRxx" / "Cert" / "Cert.txt");
    simulator->drive(kNode)->guards().clear();
    messages.clear();
    c.arrange();
    auto customization = Make();
    ASSERT_TRUE(customization->prepare(Answers({"1", "SN0000000000ABCD", kDriveCode}))) << c.what;
    const CustomizationResult result = customization->execute();
    EXPECT_FALSE(result.done) << c.what;
    EXPECT_EQ(result.error, c.error) << c.what;
    EXPECT_TRUE(result.certified) << c.what;
    EXPECT_NE(std::find(messages.begin(), messages.end(), c.message), messages.end()) << c.what;
    EXPECT_NE(certificate().find(
                  "Certification Status: Unsuccessful! Error: " + std::to_string(c.error) + "\n"),
              std::string::npos)
        << c.what;
    EXPECT_EQ(customization->lot().position, 1) << c.what;  // no lot line
  }
}

TEST_F(CustomizationTest, ACommunicationModuleThatDoesNotAnswerFailsWithItsCode) {
  // A drive whose firmware is of the EtherCAT family (0x6xx) without its module at node 128.
  sim::DriveSetup drive;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.productCode = 0x632;
  ASSERT_NO_FATAL_FAILURE(start(drive));
  ASSERT_NO_FATAL_FAILURE(MakeFactory());
  const fs::path firmware =
      setup.folders.root / "ZNTxx/Firmware/WQF01_4400/C632/WQF01_00_Fw_C632_V02r10.qfw";
  fs::create_directories(firmware.parent_path());
  fs::copy_file(setup.folders.root / "ZNTxx/Firmware/WQF01_4400/C432/WQF01_00_Fw_C432_V02r10.qfw",
                firmware);
  auto customization = Make();
  ASSERT_TRUE(customization->prepare(Answers({"1", "SN0000000000ABCD", "C006320210123"})));
  const CustomizationResult result = customization->execute();
  EXPECT_EQ(result.error, kModuleUnreadableError);
  EXPECT_EQ(messages.back(), "Unable to read drive type!");
  EXPECT_NE(certificate().find("Certification Status: Unsuccessful! Error: 13"), std::string::npos);
}

// A drive whose firmware differs from the code's: the firmware goes through the boot loader,
// with the drive's clock running as in real time.
TEST_F(CustomizationTest, TheFirmwareDownloadAndItsCheckFailWithTheirCodes) {
  struct Case {
    bool eraseFails;
    int error;
    const char* message;
  };
  const Case cases[] = {
      {true, kFirmwareDownloadError, "Unable to Download Firmware! Procedure Aborted!"},
      // The simulated drive keeps reporting V02 r10 after taking the V02 r11 file.
      {false, kFirmwareDifferentError, "Download Firmware Procedure Unsuccessfull! Retry Again!"},
  };
  for (const Case& c : cases) {
    TearDown();
    messages.clear();
    phases.clear();
    sim::DriveSetup drive;
    drive.profile = sim::DriveProfileId::VarelloV2;
    drive.eraseFails = c.eraseFails;
    drive.resetTime = std::chrono::milliseconds(0);
    ASSERT_NO_FATAL_FAILURE(start(drive));
    std::atomic<bool> ticking{true};
    std::thread clock([this, &ticking] {
      while (ticking) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        advance(std::chrono::milliseconds(5));
      }
    });
    ASSERT_NO_FATAL_FAILURE(MakeFactory());
    const fs::path folder = setup.folders.root / "ZNTxx/Firmware/WQF01_4400/C432";
    fs::copy_file(folder / "WQF01_00_Fw_C432_V02r10.qfw", folder / "WQF01_00_Fw_C432_V02r11.qfw",
                  fs::copy_options::overwrite_existing);
    auto customization = Make();
    ASSERT_TRUE(customization->prepare(Answers({"1", "SN0000000000ABCD", "C004320211123"})));
    const CustomizationResult result = customization->execute();
    ticking = false;
    clock.join();
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(messages.back(), c.message);
    EXPECT_NE(std::find(phases.begin(), phases.end(), "Downloading Firmware"), phases.end());
    EXPECT_TRUE(result.certified);
  }
}

TEST_F(CustomizationTest, ASavedLotIsTakenUpOnceAndABadOneIsLeftAlone) {
  ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2));
  LotState lot;
  lot.remaining = 3;
  lot.position = 2;
  lot.code = kDriveCode;
  lot.name = "26121400";
  lot.serials[0] = "SN0000000000ABCD";
  std::string why;
  ASSERT_TRUE(SaveLotFiles(setup.folders.lots, {"report\n", lot}, &why)) << why;
  {
    auto customization = Make();
    EXPECT_EQ(customization->openSavedLot(), Customization::SavedLot::Resumed);
    EXPECT_EQ(messages.back(), "Loaded not completed Lot Sequence!");
    EXPECT_EQ(customization->lot().remaining, 3);
    EXPECT_EQ(customization->lotReport(), "report\n");
    EXPECT_EQ(customization->openSavedLot(), Customization::SavedLot::None);  // once
    // The open lot asks no lot size: the serial and the code only, and the code must match.
    EXPECT_FALSE(customization->prepare(Answers({"SN0000000000ABCE", "C004320210124"})));
    EXPECT_EQ(messages.back(),
              "Customization Code is different than Lot Customization Code! Procedure Aborted!");
  }
  // A lot left complete but unprinted goes to the printing window first.
  lot.remaining = 0;
  ASSERT_TRUE(SaveLotFiles(setup.folders.lots, {"report\n", lot}, &why)) << why;
  {
    auto customization = Make();
    EXPECT_EQ(customization->openSavedLot(), Customization::SavedLot::NotPrinted);
    EXPECT_EQ(messages.back(), "Previous Lot Sequence has not been printed!");
    EXPECT_EQ(printed.size(), 1u);
  }
  // A state file that fails its checks is refused with a warning and left where it is.
  const fs::path state = setup.folders.lots / kLotStateFile;
  std::string bytes = LotStateBytes(lot);
  bytes[4] = 0;  // next position 0
  std::ofstream(state, std::ios::binary | std::ios::trunc) << bytes;
  {
    auto customization = Make();
    EXPECT_EQ(customization->openSavedLot(), Customization::SavedLot::Refused);
    EXPECT_NE(messages.back().find("next position"), std::string::npos) << messages.back();
    EXPECT_FALSE(customization->lot().open());
    EXPECT_EQ(ReadText(state), bytes);
  }
}

TEST_F(CustomizationTest, AKvPlcDriveGetsTheSetupFoldersApplication) {
  sim::DriveSetup drive;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.productCode = 0x490;
  drive.kvplc = true;
  drive.kvplcStoreBusy = std::chrono::milliseconds(0);
  drive.camStoreBusy = std::chrono::milliseconds(0);  // the drive's clock stands still
  drive.resetTime = std::chrono::milliseconds(0);
  ASSERT_NO_FATAL_FAILURE(start(drive));
  std::string error;
  const auto tree =
      factory::MakeFactoryTree(dir, sim::DriveProfileId::VarelloV2, kNode, &error, 0x490);
  ASSERT_TRUE(tree.has_value()) << error;
  auto customization = Make();
  ASSERT_TRUE(customization->prepare(
      Answers({"1", "SN0000000000ABCD", QString::fromStdString(tree->code)})));
  const CustomizationResult result = customization->execute();
  EXPECT_TRUE(result.done) << messages.back();
  EXPECT_NE(std::find(phases.begin(), phases.end(), "Downloading kvPLC File"), phases.end());
  EXPECT_EQ(reg32(0x0002), 42);  // a user variable of the application
  EXPECT_NE(certificate().find("Application Name    : Line.tsplcobj\n"), std::string::npos);
}

TEST_F(CustomizationTest, ABoardAlreadyRightGoesStraightToSuccess) {
  sim::DriveSetup board;
  board.profile = sim::DriveProfileId::VarelloV2;
  board.type = 51;  // an HVX00 board
  ASSERT_NO_FATAL_FAILURE(start(board));
  auto customization = Make();
  ASSERT_TRUE(customization->prepare(Answers({"1", "SN0000000000ABCD", "H00432021"})));
  const CustomizationResult result = customization->execute();
  EXPECT_TRUE(result.done);
  EXPECT_EQ(std::find(phases.begin(), phases.end(), "Downloading Firmware"), phases.end());
  EXPECT_NE(certificate().find("Certification Status: Successful"), std::string::npos);
}

TEST_F(CustomizationTest, RefusedAnswersStopBeforeTheDrive) {
  ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2));
  struct Case {
    std::vector<std::optional<QString>> answers;
    const char* message;
  };
  const Case cases[] = {
      {{"257", "256", "SN-short"}, "System Serial Number not valid! Procedure Aborted!"},
      {{"1", "SN0000000000ABCD", "C0043202101"},
       "Customization Code not valid! Procedure Aborted!"},
      {{"1", "SN0000000000ABCD", "C00432021012x"},
       "Customization Code not valid! Procedure Aborted!"},
  };
  for (const Case& c : cases) {
    messages.clear();
    auto customization = Make();
    EXPECT_FALSE(customization->prepare(Answers(c.answers)));
    EXPECT_EQ(messages.back(), c.message);
  }
  // 257 systems are refused with their own message, 256 accepted.
  messages.clear();
  auto customization = Make();
  EXPECT_FALSE(customization->prepare(Answers({"257", "256", "SN-short"})));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Lot System Number too high, maximum 256!");
  EXPECT_EQ(customization->lot().remaining, 256);
  EXPECT_EQ(certificate(), "");  // nothing certified before the drive was touched
}

}  // namespace
}  // namespace tessar::production
