// The customization against a simulated drive on a pseudo-terminal, with a small factory tree
// (the one make-factory lays out) in a temporary folder: the fixture the drive tests share.
#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FactoryTree.h"
#include "production/Customization.h"
#include "support/DriveOnSimulator.h"
#include "support/TempDir.h"

namespace tessar::production {

namespace fs = std::filesystem;

// The simulated Varello V2 drive: configuration code 0x432, firmware V02 r10, model 1576
// (WQF01) board version 2.
constexpr char kDriveCode[] = "C004320210123";

inline std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CustomizationTest : public tessar::testing::DriveOnSimulator {
 public:
  using DriveOnSimulator::advance;

 protected:
  void SetUp() override {
    dir = tessar::testing::MakeTestDir("customize");
    setup.folders.root = dir / "factory";
    setup.folders.delivery = dir / "delivery";
    setup.folders.benchSignal = dir / "bench";
    setup.folders.lots = dir / "lots";
    for (const fs::path& folder : {setup.folders.delivery, setup.folders.benchSignal,
                                   setup.folders.lots, setup.folders.root / "PKRxx" / "Cert"})
      fs::create_directories(folder);
    setup.settingsPath = QString::fromStdString((dir / "settings.ini").string());
    QSettings settings(setup.settingsPath, QSettings::IniFormat);
    settings.setValue("DriveGuards/NodeId", "0xA5");
    settings.setValue("DriveGuards/BaudRate", "0xC3");
    settings.setValue("DriveGuards/MotorType", "0x5A");
    settings.sync();
    setup.node = kNode;
  }

  // The factory tree of the simulated drive: its firmware file, and a setup folder for setup
  // code 123 with notes, the node settings it has and a configuration file.
  void MakeFactory() {
    std::string error;
    const auto tree = factory::MakeFactoryTree(dir, sim::DriveProfileId::VarelloV2, kNode, &error);
    ASSERT_TRUE(tree.has_value()) << error;
    ASSERT_EQ(tree->code, kDriveCode);
    ASSERT_EQ(tree->root, setup.folders.root);
  }

  std::unique_ptr<Customization> Make() {
    CustomizationEvents events;
    events.phase = [this](const std::string& text) { phases.push_back(text); };
    events.notes = [this](const std::string& text) { notes = text; };
    events.file = [this](const std::string& name, const std::string& checksum) {
      fileShown = name + " " + checksum;
    };
    events.message = [this](const std::string& text, PromptIcon) { messages.push_back(text); };
    events.printLot = [this](const std::string& report) { printed.push_back(report); };
    auto customization = std::make_unique<Customization>(*state, setup, std::move(events));
    customization->setSource({"1.0.0", "bench", "127.0.0.1"});
    customization->certification().operatorName = "Anna";
    return customization;
  }

  // Answers the questions in turn; a missing answer is a Cancel.
  static CustomizationQuestions Answers(std::vector<std::optional<QString>> answers) {
    auto queue = std::make_shared<std::vector<std::optional<QString>>>(std::move(answers));
    return {[queue](const QString&, const QString&, const QString&) -> std::optional<QString> {
      if (queue->empty()) return std::nullopt;
      auto answer = queue->front();
      queue->erase(queue->begin());
      return answer;
    }};
  }

  std::string certificate() const {
    return ReadText(setup.folders.root / "PKRxx" / "Cert" / "Cert.txt");
  }

  fs::path dir;
  CustomizationSetup setup;
  std::vector<std::string> phases;
  std::vector<std::string> messages;
  std::vector<std::string> printed;
  std::string notes;
  std::string fileShown;  // the file being handled and its checksum, as shown last
};

// The drive's clock runs as in real time while it lives (the busy bits, the boot loader's
// restart).
class RunningClock {
 public:
  explicit RunningClock(CustomizationTest& test)
      : thread_([this, &test] {
          while (ticking_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            test.advance(std::chrono::milliseconds(5));
          }
        }) {}
  ~RunningClock() {
    ticking_ = false;
    thread_.join();
  }

 private:
  std::atomic<bool> ticking_{true};
  std::thread thread_;
};

}  // namespace tessar::production
