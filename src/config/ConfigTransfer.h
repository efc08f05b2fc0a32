// Moving the whole configuration between ObjectValues and a drive: the download of the
// marked objects, the upload of every configuration object, the store and restore commands,
// the read-back after a download and the comparison of the window's values with the drive's.
// No widgets: the window and tessar-cli show the outcome as they need.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "objects/ObjectModel.h"

namespace tessar {

class ModbusMaster;

inline constexpr const char* kDownloadWarning =
    "Not all Drive Objects configured! Probably drive firmware is older than PC Tool. "
    "Objects:\n\r";
inline constexpr const char* kUploadWarning =
    "Not all Drive Objects uploaded! Probably drive firmware is older than PC Tool. Objects:\n\r";

// How a transfer shows its progress: `step` after every row (position, maximum), `pump` where
// the window lets pending messages run.
struct TransferHooks {
  std::function<void(int position, int maximum)> step;
  std::function<void()> pump;
};

// An object whose value on the drive is not the one in ObjectValues.
struct ObjectDifference {
  int index = 0;
  ObjectValue window;  // what ObjectValues holds
  ObjectValue drive;   // what the drive answered
};

struct TransferOutcome {
  bool nothingSelected = false;  // a download without any marked row: nothing was sent
  bool noConnection = false;     // the status register did not answer: nothing was sent or read
  // A download with marked rows whose value does not fit their registers: nothing was sent.
  std::vector<int> outOfRange;
  std::vector<int> failed;  // rows the drive refused or did not answer, in table order
  // Download with read-back only: written rows whose value on the drive differs, and rows
  // whose read-back failed.
  std::vector<ObjectDifference> verifyDifferences;
  std::vector<int> verifyFailed;

  bool succeeded() const {
    return !nothingSelected && !noConnection && outOfRange.empty() && failed.empty();
  }
};

// The rows a transfer goes through: those of the current table, at most kMaxObjectRows.
int TransferRowCount(const ObjectModel& objects);

// Whether the drive holds the window's value `sent` for the row: a float row compares its 32
// bits, an integer row its whole value. A one-register row's value that the register cannot
// hold (70000) never matches; one that it holds matches either reading of its 16 bits
// (-1 and 65535).
bool SameOnDrive(const DriveObject& row, const ObjectValue& sent, const ObjectValue& drive);

// The given rows (all marked rows when none are given) whose integer value does not fit their
// registers (FitsConfigRow()), in table order.
std::vector<int> RowsOutOfRange(const ObjectModel& objects);
std::vector<int> RowsOutOfRange(const ObjectModel& objects, const std::vector<int>& rows);
// The refusal of a download with such rows: a heading and one line per row.
std::string OutOfRangeText(const ObjectModel& objects, const std::vector<int>& rows);

// Writes every marked row in table order (rows of more than two registers never), after a
// check that the drive answers at its status register. A marked row whose value does not fit
// its registers stops the download before anything goes on the line (outOfRange). With
// `verify`, reads every row that was written back afterwards and lists those that differ.
TransferOutcome DownloadConfiguration(ModbusMaster& master, const ObjectModel& objects, int node,
                                      bool verify, const TransferHooks& hooks = {});

// Reads every configuration row in table order into ObjectValues; marks do not change, except
// that a row that fails reads 0 in both fields and is unmarked, so that no later download
// writes a 0 that the drive never sent.
TransferOutcome UploadConfiguration(ModbusMaster& master, ObjectModel& objects, int node,
                                    const TransferHooks& hooks = {});

// Reads every configuration row from the drive and returns those whose value differs from
// ObjectValues, which do not change. Rows that fail go to `failed`; a failed connection check
// sets noConnection.
struct CompareOutcome {
  bool noConnection = false;
  std::vector<ObjectDifference> differences;
  std::vector<int> failed;
};
CompareOutcome CompareWithDrive(ModbusMaster& master, const ObjectModel& objects, int node,
                                const TransferHooks& hooks = {});

// Writes the given rows' ObjectValues: the rows that failed.
std::vector<int> SendObjects(ModbusMaster& master, const ObjectModel& objects, int node,
                             const std::vector<int>& rows);

// The store ("save") and restore-defaults ("load") commands: 0 or 1.
int StoreParameters(ModbusMaster& master, int node);
int RestoreDefaultParameters(ModbusMaster& master, int node);

// The warning of a transfer: the heading and one line per failed row.
std::string TransferWarningText(const char* heading, const ObjectModel& objects,
                                const std::vector<int>& failed);
// The ending of a transfer with failures whose list the user asked not to see.
std::string FailedCountText(bool download, int failed);
// The report of a read-back that found differences or could not read some objects.
std::string VerifyReportText(const ObjectModel& objects, const TransferOutcome& outcome);

}  // namespace tessar
