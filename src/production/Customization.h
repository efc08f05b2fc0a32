// The final customization of a system at the end of the production line: the operator gives
// the system's serial number and the customization code; the drive (or board) gets the
// firmware, kvPLC application, cam table, configuration and node settings the code names,
// from the factory's folders; the lot bookkeeping and the certification record follow.
//
// No widgets. `prepare` asks the operator's questions (the lot size, the serial number, the
// code) and checks the answers before anything touches a drive or a file; `execute` does the
// rest and may run on a worker thread: everything the operator sees (phases, progress, the
// file being handled, notes, messages, the finished lot) goes through the events, and a stop
// asked for between two steps ends the customization as that step's failure.
#pragma once

#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "objects/ObjectModel.h"
#include "production/Certification.h"
#include "production/CustomizationCode.h"
#include "production/FactoryFolders.h"
#include "production/LotState.h"
#include "ui/Prompter.h"

namespace tessar {
class AppState;
class FirmwareImage;
}  // namespace tessar

namespace tessar::production {

inline constexpr char kCaption[] = "System Message";
inline constexpr char kSucceeded[] = "Customization Procedure completed successfully!";
inline constexpr char kBenchSignalFile[] = "endtest.txt";

// The error codes of a customization, as the certification record shows them.
enum CustomizationError : int {
  kNoError = 0,
  kFirmwareFileError = 3,
  kFirmwareDownloadError = 4,
  kFirmwareDifferentError = 5,
  kRestoreError = 6,  // restoring the defaults, or loading the kvPLC application
  kPlcSendError = 7,
  kPlcMissingError = 8,
  kCamLoadError = 9,
  kCamSendError = 10,
  kConfigSendError = 11,
  kSetupMissingError = 12,
  kModuleUnreadableError = 13,
  kNodeSettingsError = 14,
  kMotorTypeError = 15,
  kModuleFirmwareError = 16,
  kFirmwareTypeError = 100,
  kFirmwareVersionError = 101,
  kBootVersionError = 102,
};

struct CustomizationEvents {
  std::function<void(const std::string&)> phase;  // the phase line
  std::function<void(int)> progress;              // 0..100
  // The file being handled and its checksum ("<< Unknown >>" and "0000" at rest).
  std::function<void(const std::string& name, const std::string& checksum)> file;
  std::function<void(const std::string&)> notes;  // the setup folder's Info.txt
  // The drive is being programmed: the window shows the hourglass and takes no input.
  std::function<void(bool)> busy;
  // A message for the operator (caption "System Message"); it returns once it was seen.
  std::function<void(const std::string& text, PromptIcon icon)> message;
  // The lot changed: its code, the systems still to do, whether the lot button shows.
  std::function<void(const LotState&)> lotChanged;
  // The lot is complete: its report must be printed before the lot files go.
  std::function<void(const std::string& report)> printLot;
  // The drive's settings changed: the telemetry shown should be read again.
  std::function<void()> refreshTelemetry;
  // Asked between steps: true ends the customization as the step's failure.
  std::function<bool()> stop;
};

// The operator's answers, asked in turn: nothing is a Cancel.
struct CustomizationQuestions {
  std::function<std::optional<QString>(const QString& caption, const QString& prompt,
                                       const QString& initial)>
      ask;
};

struct CustomizationSetup {
  FactoryFolders folders;
  QString settingsPath;  // the guard bytes of the node settings and the motor type
  int node = 1;
  // The longest wait for each of the cam table's two stores to end.
  std::chrono::milliseconds camStoreWait{10000};
};

struct CustomizationResult {
  bool done = false;  // "Customization Procedure completed successfully!"
  int error = kNoError;
  bool certified = false;  // a record went to the certification file
};

class Customization {
 public:
  Customization(AppState& app, CustomizationSetup setup, CustomizationEvents events);

  CertificationFields& certification() { return fields_; }
  // The folders, settings and node of the next customization.
  CustomizationSetup& setup() { return setup_; }
  const LotState& lot() const { return lot_; }
  const std::string& lotReport() const { return report_; }
  void setSource(CertificationSource source) { source_ = std::move(source); }

  enum class SavedLot { None, Resumed, NotPrinted, Refused };
  // The lot left by an earlier run of the program, taken up once, at the first show of the
  // telemetry window. A state file that fails its checks is left in place and not used.
  SavedLot openSavedLot();
  // The lot report was printed (or the operator closed it after printing).
  void lotPrinted();

  // The questions and their checks; false when the customization stops there (the reason
  // has been shown). Nothing has touched a drive then.
  bool prepare(const CustomizationQuestions& questions);
  // The rest, on the drive at the setup's node.
  CustomizationResult execute();

 private:
  enum class Next { Success, End, Stop };

  Next boardBranch();
  Next k7bBranch();
  Next driveBranch();
  Next setupFolderSteps();
  void jumpers(const std::filesystem::path& setupFolder);
  void switches(const std::filesystem::path& setupFolder);
  Next nodeSettings(const std::filesystem::path& setupFolder);
  Next motorType();
  void success();
  void certify();

  // An abort before the record: the message, and no record.
  Next abort(const std::string& text);
  // A failure with its code; `certifyNow` appends the record at once and stops.
  Next fail(int error, const std::string& text, PromptIcon icon = PromptIcon::Error,
            bool certifyNow = true);
  bool stopped() const { return events_.stop && events_.stop(); }
  void phase(const std::string& text);
  void progress(int percent);
  void file(const std::string& name, const std::string& checksum);
  void message(const std::string& text, PromptIcon icon);
  void busy(bool on);
  void wait(int ms);
  bool write16(int node, int reg, uint16_t value);
  bool write32(int node, int reg, uint32_t value);
  std::optional<uint32_t> read(int node, int reg, int words = 1);
  std::filesystem::path familyRoot() const;

  AppState& app_;
  CustomizationSetup setup_;
  CustomizationEvents events_;
  CertificationSource source_;
  CertificationFields fields_;
  LotState lot_;
  std::string report_;
  bool newLot_ = false;
  bool lotToPrint_ = false;
  std::optional<CustomizationCode> code_;
  std::string serial_;
  int error_ = kNoError;
  bool certified_ = false;
  // The drive branch's choice.
  std::string root_;
  bool shortForm_ = false;
  int modelCode_ = 0;
  ObjectModel objects_;  // the drive's table, for the setup folder's configuration file
};

}  // namespace tessar::production
