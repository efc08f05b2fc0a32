// A firmware update of a simulated drive over a real pseudo-terminal: the checks before it,
// the blocks on the wire, what the drive's boot loader programmed, faults on the way and the
// drive coming back with its new checksum.
#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/AppState.h"
#include "main/DriveIdentification.h"
#include "service/FirmwareUpdate.h"
#include "shared/DriveCommands.h"
#include "sim/BootLoader.h"
#include "sim/Simulator.h"
#include "support/CommLogFrames.h"
#include "support/ProgramOnSimulator.h"
#include "support/QStringPrinting.h"
#include "support/ScriptedPrompter.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

using testing::MakeTestDir;
using testing::ReadSentFrames;
using testing::SentFrame;
namespace fs = std::filesystem;

// Builds the setup of one simulated drive; fields not set here, such as `type`, `boot` or
// `eraseFails`, keep their defaults, and tests change them on the returned copy.
sim::DriveSetup Drive(sim::DriveProfileId profile, int node = 1) {
  sim::DriveSetup drive;
  drive.node = node;
  drive.profile = profile;
  // A quick restart keeps the tests short; the program's own waits are scaled too.
  drive.resetTime = std::chrono::milliseconds(50);
  return drive;
}

// Formats a 16-bit value as four upper-case hex digits padded with zeros. For example, 0x0A2B
// gives "0A2B". Tests append "H" to match how checksums are shown.
QString Hex4(uint16_t value) {
  return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// Each test gets its own directory. startBus starts the simulator and opens the program on it,
// with a comm log in that directory, and sent() reads back the frames that log holds.
class FirmwareUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = MakeTestDir("tessar-fwupdate"); }
  // The link and log are closed before the program state is destroyed and the simulator stopped.
  // The directory holding comm.log is removed last. `app` may be null when a case loop has already
  // reset it.
  void TearDown() override {
    if (app) {
      app->master.CloseLink();
      app->master.CloseLog();
    }
    app.reset();
    if (simulator) simulator->stop();
    fs::remove_all(dir);
  }

  // Replaces any simulator the fixture held. Case loops stop the previous one and reset `app`
  // before calling this again. `tcp` makes the simulator listen on a TCP port as well as its
  // pseudo-terminal.
  void startBus(std::vector<sim::DriveSetup> drives, bool tcp = false) {
    sim::SimulatorOptions options;
    options.drives = std::move(drives);
    options.tcp = tcp;
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    openProgram(simulator->ptyPath());
  }

  // OpenProgramOn fills `app`; the prompter it hands back is not kept. The log goes to comm.log in
  // the test directory, where sent() reads it.
  void openProgram(const std::string& port) {
    testing::ScriptedPrompter* prompter = nullptr;
    ASSERT_NO_FATAL_FAILURE(testing::OpenProgramOn(port, app, prompter));
    ASSERT_TRUE(app->master.OpenLog((dir / "comm.log").string()));
  }

  // The file as the window reads it, from bytes written to disk.
  FirmwareFile file(const std::vector<uint8_t>& bytes, const char* name) {
    const fs::path path = dir / name;
    // The temporary stream is flushed and closed at the end of this statement, so ReadFirmwareFile
    // sees every byte.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    FirmwareFile read = ReadFirmwareFile(QString::fromStdString(path.string()));
    // EXPECT rather than ASSERT, so an invalid file is still returned and the test's own checks
    // report what follows.
    EXPECT_TRUE(read.valid()) << name;
    return read;
  }

  // Runs the update, answering the questions from `answers` in turn.
  UpdateResult update(int node, const FirmwareFile& firmware, const char* name,
                      std::vector<bool> answers = {}) {
    // Both lists hold only what this run asked and showed.
    questions.clear();
    statuses.clear();
    UpdateCallbacks callbacks;
    // `answers` is copied into the callback, and `asked` counts the questions already answered.
    // Each question is recorded. One beyond the list fails the test and is answered No. With
    // {true, false}, the first question gets Yes, the second No, and a third fails.
    callbacks.ask = [this, answers, asked = size_t{0}](const QString& question) mutable {
      questions.push_back(question);
      EXPECT_LT(asked, answers.size()) << "unexpected question: " << question.toStdString();
      return asked < answers.size() && answers[asked++];
    };
    // A status is recorded only when it differs from the last one, so repeated reports of one text
    // appear once. `onProgress` lets a test act in the middle of the update, for example by
    // injecting a fault.
    callbacks.progress = [this](const FlashProgress& progress) {
      if (statuses.empty() || statuses.back() != progress.status)
        statuses.push_back(progress.status);
      EXPECT_GE(progress.percent, 0);
      EXPECT_LE(progress.percent, 100);
      if (onProgress) onProgress(progress);
    };
    // The fixture's `options` are passed as they stand, so a test sets `verify` or `restartWaitMs`
    // before calling.
    return RunFirmwareUpdate(*app, node, firmware, QString::fromLatin1(name), callbacks, options);
  }

  // Closing first lets the reader see every frame written so far. The log is opened again so that
  // later traffic is still recorded.
  std::vector<SentFrame> sent() {
    app->master.CloseLog();
    std::vector<SentFrame> frames = ReadSentFrames(dir / "comm.log");
    EXPECT_TRUE(app->master.OpenLog((dir / "comm.log").string()));
    return frames;
  }
  // Keeps each frame whose function is not 0x03, the Modbus register read, so only writes remain.
  // A negative `reg` keeps writes to every register; otherwise only those to `reg` are kept.
  static std::vector<SentFrame> writes(const std::vector<SentFrame>& frames, int reg = -1) {
    std::vector<SentFrame> out;
    for (const SentFrame& frame : frames)
      if (frame.function != 0x03 && (reg < 0 || frame.reg == reg)) out.push_back(frame);
    return out;
  }

  fs::path dir;
  std::unique_ptr<sim::Simulator> simulator;
  std::unique_ptr<AppState> app;
  // Filled by update(): the questions asked and the distinct statuses shown, in order.
  std::vector<QString> questions;
  std::vector<QString> statuses;
  // Optional hook called from each progress report; tests set it to null again before a second
  // update.
  std::function<void(const FlashProgress&)> onProgress;
  UpdateOptions options;
};

TEST_F(FirmwareUpdateTest, RunningDriveGetsTheNewImageAndComesBackWithItsChecksum) {
  startBus({Drive(sim::DriveProfileId::VarelloV2)});
  const auto bytes = sim::makeFirmwareFile(6000, "WQF01   ", 7);
  const FirmwareFile firmware = file(bytes, "WQF01_00_Fw_C456_V02r11.qfw");

  const UpdateResult result = update(1, firmware, "WQF01_00_Fw_C456_V02r11.qfw");
  EXPECT_EQ(result.outcome, UpdateOutcome::Updated);
  EXPECT_FALSE(result.bootState);
  EXPECT_EQ(result.flashResult, kFlashProgrammed);
  EXPECT_EQ(result.verification.verdict, UpdateVerdict::Verified);
  EXPECT_TRUE(questions.empty());
  // The flag must be back to false once the update has ended.
  EXPECT_FALSE(app->link.SingleAttempt) << "single attempts only for the programming";

  // Because only changes are kept, "Programming FLASH (1%)" is the first programming status, not
  // one of many.
  ASSERT_GE(statuses.size(), 4u);
  EXPECT_EQ(statuses[0], "Connecting to DRIVE");
  EXPECT_EQ(statuses[1], "Clearing FLASH");
  EXPECT_EQ(statuses[2], "Programming FLASH (1%)");
  EXPECT_EQ(statuses.back(), "Waiting for the drive to restart");

  sim::DriveModel& drive = *simulator->drive(1);
  EXPECT_FALSE(drive.inBootLoader());
  const std::vector<uint8_t> flash = drive.flashImage();
  // 5998 bytes to program: 93 whole blocks and a last one of 46 bytes.
  ASSERT_EQ(flash.size(), 94u * 64);
  // Only the 5998 programmed bytes are compared; the rest of the last block is not checked here.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 5998, flash.begin()));

  // What the main window's Connect shows now.
  const ConnectOutcome identified = ConnectDrive(*app, 1);
  ASSERT_TRUE(identified.connected) << identified.error;
  // The connect path shows the checksum as four hex digits and "H", the same form Hex4 gives.
  EXPECT_EQ(QString::fromStdString(identified.info.checksum),
            Hex4(firmware.image.checksum()) + "H");
}

TEST_F(FirmwareUpdateTest, UpdateOverModbusTcpReconnectsAroundTheRestart) {
  startBus({Drive(sim::DriveProfileId::VarelloV2)}, true);
  // The serial link opened by startBus is closed, and the program is pointed at the simulator's
  // TCP port on the local host.
  app->master.CloseLink();
  app->settings.channel = static_cast<uint8_t>(Channel::ModbusTcp);
  // snprintf is bounded by the settings buffer's size and always ends the address with a
  // terminating null.
  std::snprintf(app->settings.ipAddress, sizeof app->settings.ipAddress, "127.0.0.1");
  app->settings.tcpPort = simulator->tcpPort();
  ASSERT_EQ(app->master.OpenLink(), 0) << app->master.openErrorText();

  const FirmwareFile firmware = file(sim::makeFirmwareFile(3000, "WQF01   ", 12), "fw.qfw");
  const UpdateResult result = update(1, firmware, "fw.qfw");
  EXPECT_EQ(result.outcome, UpdateOutcome::Updated);
  EXPECT_EQ(result.verification.verdict, UpdateVerdict::Verified);
  // The link is open again after the drive's restart, and the word read at 0x4098 equals the
  // file's checksum.
  EXPECT_TRUE(app->link.LinkOpen);
  ASSERT_EQ(app->master.ReadNWords(1, 0x4098, 1), 0);
  EXPECT_EQ(app->link.RxValue, firmware.image.checksum());
}

TEST_F(FirmwareUpdateTest, BlocksOnTheWireForWholeAndShortLastBlocks) {
  struct Case {
    const char* what;
    sim::DriveProfileId profile;
    size_t imageSize;
    const char* tag;
    const char* name;
    size_t blocks;
    size_t lastBlockBytes;  // programmed bytes in the last block
  };
  const Case cases[] = {
      // The whole file is the image; its checksum word is never sent.
      {"legacy file", sim::DriveProfileId::Tessar, 14338, "", "PKR02_00_Fw_C456_V01r02.qfw", 224,
       64},
      // 998 bytes to program: 15 blocks and 38 bytes, then the checksum word and zeros.
      {"tagged file of 1000 + 8 bytes", sim::DriveProfileId::VarelloV2, 1000, "WQF01   ",
       "WQF01_00.qfw", 16, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startBus({Drive(c.profile)});
    const auto bytes = sim::makeFirmwareFile(c.imageSize, c.tag, 3);
    const FirmwareFile firmware = file(bytes, c.name);
    // Called before the update, with its result dropped, so that the frames read after the update
    // are separated from those logged earlier.
    sent();
    const UpdateResult result = update(1, firmware, c.name);
    EXPECT_EQ(result.outcome, UpdateOutcome::Updated);

    const std::vector<SentFrame> frames = sent();
    const std::vector<SentFrame> blocks = writes(frames, firmware::kFlashDataRegister);
    ASSERT_EQ(blocks.size(), c.blocks);
    for (size_t i = 0; i < blocks.size(); ++i) {
      ASSERT_EQ(blocks[i].data.size(), 64u) << i;
      const size_t offset = i * 64;
      // Every block but the last carries 64 programmed bytes. The last carries `lastBlockBytes`:
      // 64 for the legacy file (224 × 64 = 14336 of its 14338 bytes), and 38 for the tagged one.
      const size_t programmed = i + 1 < blocks.size() ? 64 : c.lastBlockBytes;
      EXPECT_TRUE(std::equal(bytes.begin() + static_cast<long>(offset),
                             bytes.begin() + static_cast<long>(offset + programmed),
                             blocks[i].data.begin()))
          << "block " << i;
    }
    const std::vector<uint8_t>& last = blocks.back().data;
    // After a short last block come the checksum low byte, its high byte, then zeros to the 64th
    // byte. With 38 programmed bytes, bytes 38 and 39 hold the checksum and 40 to 63 are zero. A
    // full last block has nothing after it to check.
    if (c.lastBlockBytes < 64) {
      const uint16_t checksum = firmware.image.checksum();
      EXPECT_EQ(last[c.lastBlockBytes], checksum & 0xFF);
      EXPECT_EQ(last[c.lastBlockBytes + 1], checksum >> 8);
      for (size_t i = c.lastBlockBytes + 2; i < 64; ++i)
        EXPECT_EQ(last[i], 0) << i;
    }
    // Erase, a program command after every block, the end of programming.
    std::vector<std::string> expected{"4063=101"};
    // For the tagged case, that is 18 commands: one erase, 16 program commands and the end.
    expected.insert(expected.end(), c.blocks, "4063=102");
    expected.push_back("4063=100");
    std::vector<std::string> commands;
    for (const SentFrame& frame : writes(frames, drive::kBootCommandRegister))
      commands.push_back(testing::WriteText(frame));
    EXPECT_EQ(commands, expected);
    // The next case starts its own simulator and program, so both are released here.
    simulator->stop();
    app.reset();
  }
}

TEST_F(FirmwareUpdateTest, ChecksThatStopBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    sim::DriveSetup drive;
    int node;
    size_t imageSize;
    const char* tag;
    const char* name;
    std::vector<bool> answers;
    UpdateOutcome outcome;
    const char* question;
  };
  // Copies of the default setup that differ only in the drive type they report.
  sim::DriveSetup type50 = Drive(sim::DriveProfileId::VarelloV2);
  type50.type = 50;
  sim::DriveSetup type17 = Drive(sim::DriveProfileId::VarelloV2);
  type17.type = 17;
  const Case cases[] = {
      {"a legacy file on a tagged model",
       type50,
       1,
       14338,
       "",
       "ZNT00_00.qfw",
       {},
       UpdateOutcome::WrongTarget,
       nullptr},
      {"another model's tag",
       Drive(sim::DriveProfileId::VarelloV2),
       1,
       1000,
       "WQF00   ",
       "WQF00_00.qfw",
       {},
       UpdateOutcome::WrongTarget,
       nullptr},
      {"not a Modbus firmware, No",
       type17,
       1,
       14338,
       "",
       "PKR01H_02_Fw_C356_V01r00.qfw",
       {false},
       UpdateOutcome::Declined,
       kNotModbusFirmware},
      {"another drive's name, No",
       type17,
       1,
       14338,
       "",
       "PKR00_02_Fw_C456_V01r00.qfw",
       {false},
       UpdateOutcome::Declined,
       kWrongTargetQuestion},
      {"nobody at the node",
       Drive(sim::DriveProfileId::VarelloV2),
       9,
       1000,
       "WQF01   ",
       "WQF01_00.qfw",
       {},
       UpdateOutcome::NoConnection,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startBus({c.drive});
    const FirmwareFile firmware = file(sim::makeFirmwareFile(c.imageSize, c.tag, 1), c.name);
    sent();
    const UpdateResult result = update(c.node, firmware, c.name, c.answers);
    EXPECT_EQ(result.outcome, c.outcome);
    // Cases that name a question must have asked exactly that one question and no other.
    if (c.question != nullptr) {
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(questions[0], QString::fromUtf8(c.question));
    }
    // No write of any kind reached the bus, and the drive is still running its firmware.
    EXPECT_TRUE(writes(sent()).empty());
    EXPECT_FALSE(simulator->drive(1)->inBootLoader());
    simulator->stop();
    app.reset();
  }
}

TEST_F(FirmwareUpdateTest, QuestionsAnsweredYesGoOn) {
  sim::DriveSetup drive = Drive(sim::DriveProfileId::Tessar);
  drive.type = 17;
  startBus({drive});
  const char* name = "PKR00_02_Fw_C356_V01r00.qfw";  // not Modbus, and made for a PKR00
  const FirmwareFile firmware = file(sim::makeFirmwareFile(14338, "", 5), name);
  // Two Yes answers: both questions are asked, in this order, and the update goes through.
  const UpdateResult result = update(1, firmware, name, {true, true});
  EXPECT_EQ(result.outcome, UpdateOutcome::Updated);
  EXPECT_EQ(questions, (std::vector<QString>{kNotModbusFirmware, kWrongTargetQuestion}));
}

TEST_F(FirmwareUpdateTest, DriveInItsBootLoaderIsProgrammedWithoutTargetCheck) {
  sim::DriveSetup drive = Drive(sim::DriveProfileId::VarelloV2);
  drive.type = 50;
  // The drive starts in its boot loader, and the result reports that with `bootState`.
  drive.boot = true;
  startBus({drive});
  // A file for another model: its tag is not looked at while the drive has no firmware.
  const auto bytes = sim::makeFirmwareFile(3000, "WQF01   ", 9);
  const FirmwareFile firmware = file(bytes, "WQF01_00.qfw");
  const UpdateResult result = update(1, firmware, "WQF01_00.qfw");
  EXPECT_TRUE(result.bootState);
  EXPECT_EQ(result.outcome, UpdateOutcome::Updated);
  // After programming, the drive has left the boot loader.
  EXPECT_FALSE(simulator->drive(1)->inBootLoader());
}

TEST_F(FirmwareUpdateTest, ModelsThatNeedAWordBeforeTheErase) {
  struct Case {
    uint8_t type;
    const char* tag;
    int firstNode;
    uint16_t firstCommand;
  };
  // Type 51: every such drive on the line enters its boot loader (a broadcast); type 68: the
  // preparatory command to the drive itself.
  const Case cases[] = {{51, "HVX00   ", 0, drive::kBootErase},
                        {68, "GJU00   ", 1, drive::kBootPrepare}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    sim::DriveSetup setup = Drive(sim::DriveProfileId::VarelloV2);
    setup.type = c.type;
    startBus({setup});
    app->delays.setScale(1);  // the half second between the two is part of the protocol
    const FirmwareFile firmware = file(sim::makeFirmwareFile(200, c.tag, 2), "fw.qfw");
    sent();
    EXPECT_EQ(update(1, firmware, "fw.qfw").outcome, UpdateOutcome::Updated);
    const std::vector<SentFrame> commands = writes(sent(), drive::kBootCommandRegister);
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0].node, c.firstNode);
    EXPECT_EQ(testing::WriteText(commands[0]),
              "4063=" + QString::number(c.firstCommand, 16).toUpper().toStdString());
    EXPECT_EQ(commands[1].node, 1);
    EXPECT_EQ(testing::WriteText(commands[1]), "4063=101");
    // The half second between the two commands is checked with a 10 ms margin.
    EXPECT_GE(commands[1].stampMs - commands[0].stampMs, 490);
    simulator->stop();
    app.reset();
  }
}

TEST_F(FirmwareUpdateTest, EraseNotFinishedStopsBeforeAnyBlock) {
  sim::DriveSetup drive = Drive(sim::DriveProfileId::VarelloV2);
  drive.eraseFails = true;
  startBus({drive});
  const FirmwareFile firmware = file(sim::makeFirmwareFile(1000, "WQF01   ", 4), "fw.qfw");
  sent();
  const UpdateResult result = update(1, firmware, "fw.qfw");
  EXPECT_EQ(result.outcome, UpdateOutcome::FlashFailed);
  // The failed erase ends the update with this code before any data block is written.
  EXPECT_EQ(result.flashResult, kFlashEraseNotFinished);
  EXPECT_TRUE(writes(sent(), firmware::kFlashDataRegister).empty());
}

TEST_F(FirmwareUpdateTest, ImageWithNothingToProgramLeavesTheDriveAlone) {
  startBus({Drive(sim::DriveProfileId::VarelloV2)});
  // The tag and a checksum word: a file that passes the check but holds no byte to program.
  std::vector<uint8_t> bytes{0x34, 0x12};
  bytes.insert(bytes.end(), {'W', 'Q', 'F', '0', '1', ' ', ' ', ' '});
  const FirmwareFile firmware = file(bytes, "fw.qfw");
  // Ten bytes in the file leave an image of 2 bytes, the checksum word alone.
  ASSERT_EQ(firmware.image.length(), 2u);
  sent();
  const UpdateResult result = update(1, firmware, "fw.qfw");
  EXPECT_EQ(result.outcome, UpdateOutcome::FlashFailed);
  EXPECT_EQ(result.flashResult, kFlashNothingToProgram);
  // Not even the erase was sent, and the drive never entered its boot loader.
  EXPECT_TRUE(writes(sent()).empty());
  EXPECT_FALSE(simulator->drive(1)->inBootLoader());
}

TEST_F(FirmwareUpdateTest, AnotherChecksumAfterTheRestartIsNoSuccess) {
  startBus({Drive(sim::DriveProfileId::VarelloV2)});
  std::vector<uint8_t> bytes = sim::makeFirmwareFile(2000, "WQF01   ", 6);
  bytes[10] ^= 0x5A;  // the checksum word no longer fits the image
  const FirmwareFile firmware = file(bytes, "fw.qfw");
  const UpdateResult result = update(1, firmware, "fw.qfw");
  // Programming itself succeeds. Only the checksum the drive reports after its restart differs
  // from the file's, so the verdict is Mismatch.
  EXPECT_EQ(result.outcome, UpdateOutcome::NotVerified);
  EXPECT_EQ(result.verification.verdict, UpdateVerdict::Mismatch);
  ASSERT_TRUE(result.verification.driveChecksum.has_value());
  EXPECT_NE(*result.verification.driveChecksum, firmware.image.checksum());
  // The text cites the file's checksum in its "XXXXH" form.
  EXPECT_TRUE(VerificationText(result.verification, firmware.image.checksum())
                  .contains(Hex4(firmware.image.checksum()) + "H"));
}

TEST_F(FirmwareUpdateTest, ADriveThatDoesNotComeBackWasStillProgrammed) {
  sim::DriveSetup slow = Drive(sim::DriveProfileId::VarelloV2);
  slow.resetTime = std::chrono::seconds(5);
  startBus({slow});
  const FirmwareFile firmware = file(sim::makeFirmwareFile(2000, "WQF01   ", 9), "fw.qfw");
  // The wait is shorter than the drive's 5 s restart, so no answer comes within it.
  options.restartWaitMs = 400;
  const UpdateResult result = update(1, firmware, "fw.qfw");
  EXPECT_EQ(result.flashResult, kFlashProgrammed);
  EXPECT_EQ(result.outcome, UpdateOutcome::NotVerified);
  EXPECT_EQ(result.verification.verdict, UpdateVerdict::NoAnswer);
  EXPECT_EQ(result.verification.waitedMs, 400);
  // The wait is shown in seconds: 400 ms reads "0.4 s".
  EXPECT_EQ(VerificationText(result.verification, firmware.image.checksum()),
            "Not verified: the drive did not answer within 0.4 s after programming, so its "
            "checksum could not be compared with the file's " +
                Hex4(firmware.image.checksum()) +
                "H. Check its power and the link, then connect to it and read its checksum.");
  // 1998 bytes to program: 31 whole blocks (1984 bytes) and one of 14. All 32 blocks are in flash,
  // although the drive never answered.
  EXPECT_EQ(simulator->drive(1)->flashImage().size(), 32u * 64);
}

TEST_F(FirmwareUpdateTest, WithoutVerificationTheUpdateEndsWithTheProgramming) {
  startBus({Drive(sim::DriveProfileId::VarelloV2)});
  const FirmwareFile firmware = file(sim::makeFirmwareFile(2000, "WQF01   ", 10), "fw.qfw");
  // With verification off, the update ends after the end-of-programming command.
  options.verify = false;
  const UpdateResult result = update(1, firmware, "fw.qfw");
  EXPECT_EQ(result.flashResult, kFlashProgrammed);
  EXPECT_EQ(result.outcome, UpdateOutcome::Programmed);
  EXPECT_EQ(result.verification.verdict, UpdateVerdict::NotChecked);
  EXPECT_EQ(VerificationText(result.verification, firmware.image.checksum()), "");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "Programming FLASH (100%)");
  const std::vector<SentFrame> frames = sent();
  ASSERT_FALSE(frames.empty());
  // No read follows the end of programming, since nothing waits for the restart.
  EXPECT_EQ(testing::WriteText(frames.back()), "4063=100")
      << "nothing after the end of programming";
}

struct VerdictCase {
  UpdateVerdict verdict;
  std::optional<uint16_t> drive;
  const char* text;
};

// Every case uses the file checksum 0x1A2B and waitedMs = kRestartWaitMs. The texts that cite the
// wait show it as 15 s.
TEST(FirmwareVerification, EachVerdictSaysWhatTheDriveDidAndWhatToCheck) {
  const VerdictCase cases[] = {
      {UpdateVerdict::Verified, 0x1A2B,
       "Verified: the drive runs the new firmware (checksum 1A2BH)."},
      {UpdateVerdict::Mismatch, 0x00FF,
       "Not verified: the drive reports checksum 00FFH, the file has 1A2BH. Check that the file "
       "is intact and made for this drive, then program it again."},
      {UpdateVerdict::NoChecksum, std::nullopt,
       "Not verified: the drive restarted but does not report its checksum (the file has 1A2BH). "
       "Connect to it and check its firmware version."},
      {UpdateVerdict::StaysInBoot, std::nullopt,
       "Not verified: 15 s after programming the drive still runs its boot loader, not the new "
       "firmware (checksum 1A2BH). Check that the file is made for this drive, then program it "
       "again."},
      {UpdateVerdict::NoAnswer, std::nullopt,
       "Not verified: the drive did not answer within 15 s after programming, so its checksum "
       "could not be compared with the file's 1A2BH. Check its power and the link, then connect "
       "to it and read its checksum."},
      {UpdateVerdict::NotChecked, std::nullopt, ""},
  };
  for (const VerdictCase& c : cases) {
    Verification verification;
    verification.verdict = c.verdict;
    verification.driveChecksum = c.drive;
    verification.waitedMs = kRestartWaitMs;
    EXPECT_EQ(VerificationText(verification, 0x1A2B), c.text);
  }
}

TEST_F(FirmwareUpdateTest, FaultDuringProgrammingEndsInErrorAndASecondUpdateSucceeds) {
  struct Case {
    const char* what;
    sim::FaultKind kind;
  };
  // Faults on the reply to a block: the drive programmed it, but the program cannot know.
  const Case cases[] = {{"a reply dropped", sim::FaultKind::Drop},
                        {"a reply from another node", sim::FaultKind::WrongNode},
                        {"noise for a reply", sim::FaultKind::Noise},
                        {"a reply cut short", sim::FaultKind::Truncate}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startBus({Drive(sim::DriveProfileId::VarelloV2)});
    const FirmwareFile firmware = file(sim::makeFirmwareFile(8000, "WQF01   ", 8), "fw.qfw");
    bool injected = false;
    // The fault is armed once, at the first report of 30% or more, and hits the next reply, which
    // is a block's reply.
    onProgress = [&](const FlashProgress& progress) {
      if (!injected && progress.percent >= 30) {
        injected = true;
        sim::Fault fault;
        fault.kind = c.kind;
        simulator->faults().injectNext(fault);
      }
    };
    const UpdateResult failed = update(1, firmware, "fw.qfw");
    EXPECT_EQ(failed.outcome, UpdateOutcome::FlashFailed);
    EXPECT_EQ(failed.flashResult, kFlashRequestFailed);
    // The drive is left in its boot loader with part of the image, and the single-attempt flag is
    // cleared even though the update failed.
    EXPECT_TRUE(simulator->drive(1)->inBootLoader());
    EXPECT_FALSE(app->link.SingleAttempt);

    onProgress = nullptr;
    // The second run finds the drive in its boot loader, so `bootState` is true, and it programs
    // and verifies the whole image.
    const UpdateResult again = update(1, firmware, "fw.qfw");
    EXPECT_TRUE(again.bootState);
    EXPECT_EQ(again.outcome, UpdateOutcome::Updated);
    EXPECT_EQ(again.verification.verdict, UpdateVerdict::Verified);
    simulator->stop();
    app.reset();
  }
}

TEST_F(FirmwareUpdateTest, AWriteReplyWithABadCrcStillCountsAndTheChecksumConfirmsIt) {
  // The master does not check the CRC of a write's reply (it compares its first six bytes with
  // the request): the block was programmed, and the drive's checksum afterwards says so.
  startBus({Drive(sim::DriveProfileId::VarelloV2)});
  const FirmwareFile firmware = file(sim::makeFirmwareFile(8000, "WQF01   ", 8), "fw.qfw");
  sim::Fault fault;
  fault.kind = sim::FaultKind::BadCrc;
  onProgress = [&](const FlashProgress& progress) {
    // The fault is armed only by a report of exactly 30%.
    if (progress.percent == 30) simulator->faults().injectNext(fault);
  };
  const UpdateResult result = update(1, firmware, "fw.qfw");
  EXPECT_EQ(result.outcome, UpdateOutcome::Updated);
  EXPECT_EQ(result.verification.verdict, UpdateVerdict::Verified);
}

// Polls for the path up to 200 times, 20 ms apart (about 4 s). The error_code overload makes a
// failing check count as "not there" instead of throwing.
bool WaitForLink(const fs::path& link) {
  for (int i = 0; i < 200; ++i) {
    std::error_code ignored;
    if (fs::exists(link, ignored)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(FirmwareUpdateTest, SimulatorKilledMidwayLeavesADriveInItsBootLoaderThatTakesTheNextUpdate) {
  const fs::path link = dir / "drive";
  const fs::path state = dir / "state.txt";
  // The simulator runs as its own process with a state file. The second start uses the same
  // arguments, so the drive it simulates comes back in the state the killed one left.
  const std::vector<std::string> args{"--pty",        link.string(), "--state",
                                      state.string(), "--drive",     "node=1,profile=varello-v2"};
  testing::SimProcess process;
  ASSERT_TRUE(process.start(args));
  ASSERT_TRUE(WaitForLink(link));
  openProgram(link.string());
  const FirmwareFile firmware = file(sim::makeFirmwareFile(8000, "WQF01   ", 11), "fw.qfw");
  onProgress = [&process](const FlashProgress& progress) {
    // The process is killed partway through programming, so the update fails with the drive in its
    // boot loader.
    if (progress.percent >= 30) process.kill();
  };
  EXPECT_EQ(update(1, firmware, "fw.qfw").outcome, UpdateOutcome::FlashFailed);
  onProgress = nullptr;
  app->master.CloseLink();
  app->master.CloseLog();
  std::error_code ignored;
  // The old link path is removed, so WaitForLink waits for the one the new process creates.
  fs::remove(link, ignored);

  ASSERT_TRUE(process.start(args));
  ASSERT_TRUE(WaitForLink(link));
  openProgram(link.string());
  ASSERT_EQ(app->master.ReadNWords(1, drive::kStatusRegister, 1), 0);
  // The status word read on the new process still has the boot-state bit set.
  EXPECT_EQ(app->link.RxValue & drive::kStatusBootState, drive::kStatusBootState);
  const UpdateResult again = update(1, firmware, "fw.qfw");
  EXPECT_TRUE(again.bootState);
  EXPECT_EQ(again.outcome, UpdateOutcome::Updated);
  const ConnectOutcome identified = ConnectDrive(*app, 1);
  ASSERT_TRUE(identified.connected) << identified.error;
  EXPECT_EQ(QString::fromStdString(identified.info.checksum),
            Hex4(firmware.image.checksum()) + "H");
}

}  // namespace
}  // namespace tessar
