/*
 * Moves configuration values between the object table and a drive over a ModbusMaster. Download,
 * upload and compare each probe the status register first and return with noConnection if it does
 * not answer. They then walk the rows up to TransferRowCount, calling step for progress, while
 * ReadObjectRow and WriteObjectRow do the register traffic. A download checks every marked row
 * with FitsConfigRow before the first write, so one unfit value means nothing is sent. SameOnDrive
 * decides whether a read-back or a compared value matches. The text builders at the end turn an
 * outcome's index lists into messages.
 */
#include "config/ConfigTransfer.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "comm/ModbusMaster.h"
#include "config/ConfigLines.h"
#include "objects/ObjectAccess.h"
#include "shared/DriveCommands.h"

namespace tessar {

namespace {

bool connectionCheck(ModbusMaster& master, int node) {
  ReadResult status;
  // Any non-zero result from ReadNWords counts as no connection, and the value that was read is
  // thrown away.
  return master.ReadNWords(node, drive::kStatusRegister, 1, status) == 0;
}

void step(const TransferHooks& hooks, int row, int rows) {
  // The position is 1-based: row 0 reports 1 of `rows`, and the last row reports `rows` of `rows`.
  if (hooks.step) hooks.step(row + 1, rows);
  // Every second row the window repaints.
  if ((row & 1) != 0 && hooks.pump) hooks.pump();
}

bool transferable(const DriveObject& row) {
  // Only rows of one or two registers are range-checked and compared.
  return row.words >= 1 && row.words <= 2;
}

}  // namespace

int TransferRowCount(const ObjectModel& objects) {
  return std::min(objects.rowCount(), kMaxObjectRows);
}

bool SameOnDrive(const DriveObject& row, const ObjectValue& sent, const ObjectValue& drive) {
  if (row.isFloat)
    return std::bit_cast<uint32_t>(sent.fvalue) == std::bit_cast<uint32_t>(drive.fvalue);
  // A value the registers cannot hold always counts as a difference, even when its low bits match
  // what the drive holds.
  if (!FitsConfigRow(row, sent.value)) return false;
  // Only the low 16 bits are compared, so a sent -1 and a read 65535 both give 0xFFFF.
  if (row.words == 1) return (sent.value & 0xFFFF) == (drive.value & 0xFFFF);
  return sent.value == drive.value;
}

std::vector<int> RowsOutOfRange(const ObjectModel& objects, const std::vector<int>& rows) {
  std::vector<int> out;
  for (int i : rows) {
    const DriveObject& row = objects.row(i);
    if (transferable(row) && !FitsConfigRow(row, objects.objectValue(i).value)) out.push_back(i);
  }
  // Sorting gives table order, whatever order the caller passed the rows in.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<int> RowsOutOfRange(const ObjectModel& objects) {
  std::vector<int> marked;
  // Only marked rows below the transfer count are checked, which matches the rows a download would
  // write.
  for (int i = 0; i < TransferRowCount(objects); ++i)
    if (objects.objectValue(i).mark) marked.push_back(i);
  return RowsOutOfRange(objects, marked);
}

std::string OutOfRangeText(const ObjectModel& objects, const std::vector<int>& rows) {
  std::string text = "Nothing sent: values out of their objects' range!\n";
  for (int i : rows) {
    text += ConfigRangeMessage(objects.row(i), objects.ObjectDisplayName(i),
                               objects.objectValue(i).value) +
            "\n";
  }
  return text;
}

TransferOutcome DownloadConfiguration(ModbusMaster& master, const ObjectModel& objects, int node,
                                      bool verify, const TransferHooks& hooks) {
  TransferOutcome outcome;
  const int rows = TransferRowCount(objects);
  bool any = false;
  // The scan stops at the first marked row it finds.
  for (int i = 0; i < rows && !any; ++i)
    any = objects.objectValue(i).mark;
  if (!any) {
    outcome.nothingSelected = true;
    return outcome;
  }
  // A value that its registers cannot hold would reach the drive cut to their width.
  outcome.outOfRange = RowsOutOfRange(objects);
  if (!outcome.outOfRange.empty()) return outcome;
  if (!connectionCheck(master, node)) {
    outcome.noConnection = true;
    return outcome;
  }
  // The window gets one chance to repaint after the probe and before the first write.
  if (hooks.pump) hooks.pump();
  std::vector<int> written;
  // Step runs for every row, marked or not, so the progress bar spans the whole table.
  for (int i = 0; i < rows; ++i) {
    const ObjectValue value = objects.objectValue(i);
    if (value.mark) {
      // The object access never writes rows longer than two registers: they count as failed.
      if (WriteObjectRow(master, node, objects.row(i), value) != 0) {
        outcome.failed.push_back(i);
      } else {
        written.push_back(i);
      }
    }
    step(hooks, i, rows);
  }
  // Only rows whose write succeeded are read back, so a row never appears in both failed and
  // verifyFailed.
  if (verify) {
    for (size_t n = 0; n < written.size(); ++n) {
      const int i = written[n];
      const ObjectValue sent = objects.objectValue(i);
      ObjectValue onDrive = sent;
      if (ReadObjectRow(master, node, objects.row(i), onDrive) != 0) {
        outcome.verifyFailed.push_back(i);
      } else if (!SameOnDrive(objects.row(i), sent, onDrive)) {
        outcome.verifyDifferences.push_back({i, sent, onDrive});
      }
      // The window repaints after every second read-back, just as step does during the writes.
      if ((n & 1) != 0 && hooks.pump) hooks.pump();
    }
  }
  // This final step leaves the progress at its maximum, and it is the only step call when the
  // table has no rows.
  if (hooks.step) hooks.step(rows, rows);
  return outcome;
}

TransferOutcome UploadConfiguration(ModbusMaster& master, ObjectModel& objects, int node,
                                    const TransferHooks& hooks) {
  TransferOutcome outcome;
  if (!connectionCheck(master, node)) {
    outcome.noConnection = true;
    return outcome;
  }
  if (hooks.pump) hooks.pump();
  const int rows = TransferRowCount(objects);
  for (int i = 0; i < rows; ++i) {
    const DriveObject& row = objects.row(i);
    // Only configuration rows are read. The value of every other row stays as it was.
    if (row.config) {
      ObjectValue value = objects.objectValue(i);
      if (ReadObjectRow(master, node, row, value) != 0) {
        // What the drive did not send is never shown, nor later sent: both fields read 0 and
        // the row is unmarked.
        value.value = 0;
        value.fvalue = 0;
        value.mark = false;
        outcome.failed.push_back(i);
      }
      // Each configuration row is written back, whether it was read or zeroed after a failure.
      objects.setObjectValue(i, value);
    }
    step(hooks, i, rows);
  }
  if (hooks.step) hooks.step(rows, rows);
  return outcome;
}

CompareOutcome CompareWithDrive(ModbusMaster& master, const ObjectModel& objects, int node,
                                const TransferHooks& hooks) {
  CompareOutcome outcome;
  if (!connectionCheck(master, node)) {
    outcome.noConnection = true;
    return outcome;
  }
  const int rows = TransferRowCount(objects);
  for (int i = 0; i < rows; ++i) {
    const DriveObject& row = objects.row(i);
    // Unlike the upload, the compare skips rows that are longer than two registers.
    if (row.config && transferable(row)) {
      const ObjectValue window = objects.objectValue(i);
      ObjectValue drive;
      if (ReadObjectRow(master, node, row, drive) != 0) {
        outcome.failed.push_back(i);
      } else if (!SameOnDrive(row, window, drive)) {
        outcome.differences.push_back({i, window, drive});
      }
    }
    step(hooks, i, rows);
  }
  if (hooks.step) hooks.step(rows, rows);
  return outcome;
}

std::vector<int> SendObjects(ModbusMaster& master, const ObjectModel& objects, int node,
                             const std::vector<int>& rows) {
  std::vector<int> failed;
  for (int i : rows) {
    // No connection probe or range check happens here. The compare dialog checks the range with
    // RowsOutOfRange before it calls this.
    if (WriteObjectRow(master, node, objects.row(i), objects.objectValue(i)) != 0)
      failed.push_back(i);
  }
  return failed;
}

int StoreParameters(ModbusMaster& master, int node) {
  const uint32_t signature = drive::kStoreSignature;
  // The signature goes out as two registers, and the result of WriteNWords is returned unchanged.
  return master.WriteNWords(node, drive::kStoreRegister, 2, &signature);
}

int RestoreDefaultParameters(ModbusMaster& master, int node) {
  const uint32_t signature = drive::kRestoreSignature;
  return master.WriteNWords(node, drive::kRestoreRegister, 2, &signature);
}

std::string TransferWarningText(const char* heading, const ObjectModel& objects,
                                const std::vector<int>& failed) {
  std::string text = heading;
  for (int i : failed)
    text += FailedObjectLine(objects.row(i));
  return text;
}

std::string FailedCountText(bool download, int failed) {
  char text[96];
  // The text says "configuration" for a download and "upload" otherwise, and it uses the singular
  // "object" only when exactly one row failed.
  std::snprintf(text, sizeof text, "Drive Objects %s completed: %d object%s failed.",
                download ? "configuration" : "upload", failed, failed == 1 ? "" : "s");
  return text;
}

std::string VerifyReportText(const ObjectModel& objects, const TransferOutcome& outcome) {
  std::string text = "Read back after sending: ";
  // The count is written even when it is 0, for example when only read-backs failed.
  text += std::to_string(outcome.verifyDifferences.size()) + " object(s) differ on the drive";
  if (!outcome.verifyFailed.empty())
    text += ", " + std::to_string(outcome.verifyFailed.size()) + " could not be read back";
  text += ".\n";
  for (const ObjectDifference& d : outcome.verifyDifferences) {
    char line[160];
    const DriveObject& row = objects.row(d.index);
    // Each line shows the raw row name and both values in ConfigValueText's default '.' form. A
    // line longer than 160 characters is cut short by snprintf.
    std::snprintf(line, sizeof line, "%04X %s: sent %s, drive %s\n",
                  static_cast<unsigned>(row.reg & 0xFFFF), row.name,
                  ConfigValueText(row, d.window).c_str(), ConfigValueText(row, d.drive).c_str());
    text += line;
  }
  for (int i : outcome.verifyFailed) {
    char line[96];
    std::snprintf(line, sizeof line, "%04X %s: no answer\n",
                  static_cast<unsigned>(objects.row(i).reg & 0xFFFF), objects.row(i).name);
    text += line;
  }
  return text;
}

}  // namespace tessar
