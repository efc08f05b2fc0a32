// The drive report ("Save All Drive Infos"): a text report of everything the program knows
// and can read about the drive (its identity, error buffer, telemetry and the value of every
// object of the current table), and beside it an objects file that the configuration-file
// reader loads back. Also the same report laid out as a PDF service sheet.
//
// Both files are written through a temporary file and renamed over the old one, so a save
// that fails leaves the previous files whole.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessar {

class AppState;
class DriveTelemetry;

// What the report's header says, as the main window shows it, and the operator.
struct ReportHeader {
  std::string capturedOn;  // local date and time, short form
  std::string driveType;
  std::string serialNumber;
  std::string firmware;
  std::string checksum;
  std::string bootVersion;
  std::string configurationCode;
  std::string temperature;
  std::string voltage;
  std::string status;
  std::string operatorName;
};

// Reads the drive's error buffer: the error-history lines, or nothing when it cannot be read.
using BufferErrorsReader = std::function<std::optional<std::vector<std::string>>()>;

// The texts of one report, line feeds as "\n" and UTF-8.
struct ReportContent {
  std::string head;         // up to and including the "Drive Objects:" line (or the boot part)
  std::string objectLines;  // one line per object of the table
  std::string tail;         // the closing separator
  std::string objectsFile;  // the objects file; empty when there is none (boot loader)
  bool hasObjects = false;

  std::string fullText() const { return head + objectLines + tail; }
};

enum class ReportSave {
  Saved,
  ReportFailed,   // nothing written ("Unable to save to file!")
  ObjectsFailed,  // the report ends after "Drive Objects:" ("Unable to save objects to file!")
};

// The objects file of a report: in the report's folder, named after the report's file name up
// to its first "." ("/data/old.v2/report.txt" gives "/data/old.v2/report.cfg").
std::string ObjectsFilePath(const std::string& reportPath);

// Reads the drive through `telemetry` (whose fields follow each read) and `app`'s master and
// writes the report's texts. The objects read are kept in the object values. `bootState`: the
// drive runs its boot loader; the report then holds only the header and the error buffer.
ReportContent BuildDriveReport(AppState& app, DriveTelemetry& telemetry, const ReportHeader& header,
                               const BufferErrorsReader& readBufferErrors, bool bootState);

// The bytes of a report or objects file as stored: Latin-1, each line feed as CR LF.
std::string StoredText(const std::string& utf8);

// Writes the report at `path` and its objects file beside it.
ReportSave SaveDriveReport(const std::string& path, const ReportContent& content,
                           std::string* error = nullptr);

// The report as a PDF for printing (A4, the text in a fixed-pitch font, the first line as its
// title). Needs a QGuiApplication. False when the file could not be written; the old file is
// then left as it was.
bool SaveReportPdf(const QString& path, const std::string& reportText, QString* error = nullptr);

}  // namespace tessar
