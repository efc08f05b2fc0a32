/*
 * Builds the drive report's texts by reading the drive, then either stores them as Latin-1 files
 * with CR LF line ends or lays them out as a PDF. BuildDriveReport fills the head with the header
 * and the error buffer. Unless the drive is in its boot loader, it then adds the telemetry
 * sections from DriveTelemetry's fields and runs the object pass. The object pass reads every row
 * of the object model, writes each value read back into the model, and fills both the report's
 * object lines and the objects file.
 */
#include "diag/DriveReport.h"

#include <QFont>
#include <QFontDatabase>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/AppState.h"
#include "app/ConfigFile.h"
#include "comm/SafeFileWrite.h"
#include "diag/DriveTelemetry.h"
#include "objects/ObjectAccess.h"

namespace tessar {

namespace {

const std::string kSeparator = "\n" + std::string(51, '-');

std::string Format(const char* format, const std::string& value) {
  // The format's length plus the value's length is enough, because the %s is replaced by text no
  // longer than the value.
  std::vector<char> text(std::strlen(format) + value.size() + 1);
  std::snprintf(text.data(), text.size(), format, value.c_str());
  return text.data();
}

std::string Format2(const char* format, const std::string& a, const std::string& b) {
  std::vector<char> text(std::strlen(format) + a.size() + b.size() + 1);
  std::snprintf(text.data(), text.size(), format, a.c_str(), b.c_str());
  return text.data();
}

// The names take 26 characters, or as many as the table's longest name, so that the values of
// every table stand in one column.
constexpr int kObjectNameColumn = 26;

int ObjectNameWidth(const ObjectModel& objects) {
  // For example, names of at most 26 characters give 26, and one 31-character name widens the
  // column of every line to 31.
  size_t width = kObjectNameColumn;
  for (int i = 0; i < objects.rowCount(); ++i)
    width = std::max(width, std::strlen(objects.row(i).name));
  return static_cast<int>(width);
}

void ObjectsPass(AppState& app, ReportContent& content) {
  ObjectModel& objects = app.objects;
  const int node = app.link.NodeId;
  const int nameWidth = ObjectNameWidth(objects);
  // The objects file opens with the configuration reader's magic line and its objects line. It
  // then gets one entry per writable row that was read.
  content.objectsFile = std::string(kConfigMagic) + "\n" + kConfigObjectsLine + "\n";
  for (int i = 0; i < objects.rowCount(); ++i) {
    const DriveObject& row = objects.row(i);
    char line[96];
    // Only the low 16 bits of the register show, padded with zeros to four digits: register
    // 0x12345 is listed as 2345.
    std::snprintf(line, sizeof line, "\n %04X %-*s = ", static_cast<unsigned>(row.reg & 0xFFFF),
                  nameWidth, row.name);
    content.objectLines += line;
    ObjectValue value = objects.objectValue(i);
    if (ReadObjectRow(app.master, node, row, value) != 0) {
      content.objectLines += "????";
      continue;
    }
    objects.setObjectValue(i, value);
    uint32_t bits = 0;
    if (row.isFloat) {
      // The raw 32 bits are kept so that the objects file stores the exact bit pattern of either
      // kind of value.
      std::memcpy(&bits, &value.fvalue, sizeof bits);
      std::snprintf(line, sizeof line, "%.4f", static_cast<double>(value.fvalue));
    } else {
      bits = static_cast<uint32_t>(value.value);
      std::snprintf(line, sizeof line, "%d", value.value);
    }
    content.objectLines += line;
    // Read-only rows appear in the report but never in the objects file.
    if (row.readOnly) continue;
    float asFloat = 0;
    std::memcpy(&asFloat, &bits, sizeof asFloat);
    std::vector<char> entry(80 + 320);  // "%f" of the largest single has 46 digits
    // Each entry is the register and the bits in lowercase hex, then the bits shown as a single
    // float. A float 1.0 gives "3f800000 1.000000" after the register, and an integer 1 gives "1
    // 0.000000".
    std::snprintf(entry.data(), entry.size(), "%x %x %f\n", static_cast<unsigned>(row.reg), bits,
                  static_cast<double>(asFloat));
    content.objectsFile += entry.data();
  }
}

}  // namespace

std::string ObjectsFilePath(const std::string& reportPath) {
  const std::filesystem::path path(reportPath);
  const std::string name = path.filename().string();
  // The stem ends at the first dot of the file name: "report" with no dot gives "report.cfg", and
  // ".hidden" gives ".cfg".
  const std::string stem = name.substr(0, name.find('.'));
  return (path.parent_path() / (stem + ".cfg")).string();
}

ReportContent BuildDriveReport(AppState& app, DriveTelemetry& telemetry, const ReportHeader& header,
                               const BufferErrorsReader& readBufferErrors, bool bootState) {
  const int node = app.link.NodeId;
  ReportContent content;
  std::string& out = content.head;
  out += Format("Drive Info captured on : %s", header.capturedOn);
  out += kSeparator;
  out += Format("\n DRIVE TYPE    : %s", header.driveType);
  out += Format("\n DRIVE SERIAL #: %s", header.serialNumber);
  out += Format("\n Firmware Ver. : %s", header.firmware);
  out += Format("\n Firmware Ck   : %s", header.checksum);
  out += Format("\n Boot Version  : %s", header.bootVersion);
  out += Format("\n Conf. Code    : %s", header.configurationCode);
  out += Format("\n DRIVE Temp.   : %s \u00B0C", header.temperature);
  out += Format("\n DRIVE Voltage : %s Vdc", header.voltage);
  out += Format("\n DRIVE_Status  : %s", header.status);
  out += kSeparator;
  out += Format("\nOperator       : %s", header.operatorName);
  out += kSeparator;

  out += "\nBUFFER ERRORS:\n";
  // A missing reader counts as a failed read. Each error line is indented by one space.
  if (const auto lines = readBufferErrors ? readBufferErrors() : std::nullopt) {
    for (const std::string& line : *lines)
      out += Format("\n %s", line);
  } else {
    out += "\n<< Unable to read Buffer_Errors >> ";
  }
  // The tail is set before the boot check, so a boot-loader report also closes with a separator.
  // In boot state hasObjects stays false and the objects file stays empty, so SaveDriveReport
  // writes only the report.
  content.tail = kSeparator;
  if (bootState) return content;

  const auto field = [&telemetry](const char* name) { return telemetry.field(name); };
  out += kSeparator;
  out += "\nWorking Parameters:\n";
  // Each section reads its block first. A failed read puts one message in place of that section's
  // values, and the later sections still run.
  if (telemetry.readWorkingParameters(node) != 0) {
    out += "\n<< Unable to read Working Parameters >> ";
  } else {
    out += Format("\n Min Temperature : %s", field("MIN_TEMP"));
    out += Format("\n Max Temperature : %s", field("MAX_TEMP"));
    out += Format("\n Avg Temperature : %s", field("AVG_TEMP"));
    out += "\n Working Hours   : " + field("WORK_HH") + "H " + field("WORK_HM") + "M " +
           field("WORK_HS") + "S";
    out += Format("\n Burnin Hours    : %sH", field("BURN_H"));
    out += Format("\n Switch on Count : %s", field("SWON_CNT"));
  }

  out += kSeparator;
  out += "\nAlarms:\n";
  if (telemetry.readAlarmCounters(node) != 0) {
    out += "\n<< Unable to read Alarms >> ";
  } else {
    for (const AlarmCounterField& alarm : kAlarmCounterFields) {
      if (*alarm.reportName == '\0') continue;
      char name[32];
      std::snprintf(name, sizeof name, "%s Counter", alarm.reportName);
      char line[64];
      // The "<name> Counter" label is padded to 16 characters. A longer label pushes its colon to
      // the right instead of being cut.
      std::snprintf(line, sizeof line, "\n %-16s: ", name);
      out += line + field(alarm.field);
    }
  }
  // The identity lines follow the alarm counters with no separator. This read fails when any one
  // of serial, product or revision did not answer, and then neither product line is written.
  if (telemetry.readIdentity(node) != 0) {
    out += "\n<< Unable to read Calibration Values >> ";
  } else {
    out += Format2("\n Product_Code    : %s %s", field("PCODE"), field("PCODE_LAB"));
    out += Format2("\n Revision_Number : %s %s", field("RNUM"), field("RNUM_LAB"));
  }

  out += kSeparator;
  out += "\nInternal Peripherals:\n";
  if (telemetry.readPeripherals(node) != 0) {
    out += "\n<< Unable to read Internal Peripherals >> ";
  } else {
    out += Format("\n EEPROM Error Status  : %s", field("EESPI_STATUS"));
    out += Format("\n EEPROM Wr.Timeout Cnt: %s", field("EESPI_WR_CNT"));
    out += Format("\n EEPROM Write Counter : %s", field("EESPI_WRITE_CNT"));
    out += Format("\n EEPROM Verify Counter: %s", field("EESPI_VER_CNT"));
    out += Format("\n EEPROM Write Cnt/Hour: %s", field("WH_WC_RATIO"));
    out += Format("\n SPI Timeout Counter  : %s", field("EESPI_TIMEOUT_CNT"));
    out += Format("\n EEPROM Domain Error  : %s", field("EESPI_DOM_ERR"));
    out += Format("\n MODBUS Tx Counter    : %s", field("SCI_TX_CNT"));
    out += Format("\n MODBUS Rx Counter    : %s", field("SCI_RX_CNT"));
    out += Format("\n MODBUS Rx Fail Cnt   : %s", field("SCI_RX_FAIL"));
    out += Format("\n CAN Busoff Counter   : %s", field("CAN_BUSOFF_CNT"));
  }

  out += kSeparator;
  out += "\nDrive Objects:\n";
  content.hasObjects = true;
  ObjectsPass(app, content);
  return content;
}

std::string StoredText(const std::string& utf8) {
  const QByteArray latin1 =
      QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toLatin1();
  std::string stored;
  stored.reserve(static_cast<size_t>(latin1.size()) + 64);
  for (const char c : latin1) {
    // Every line feed becomes CR LF: "a\nb" is stored as "a\r\nb".
    if (c == '\n') stored += '\r';
    stored += c;
  }
  return stored;
}

ReportSave SaveDriveReport(const std::string& path, const ReportContent& content,
                           std::string* error) {
  // The objects file is written first, so a failure there can still leave a report that stops at
  // "Drive Objects:".
  if (content.hasObjects &&
      !SafeWriteFile(ObjectsFilePath(path), StoredText(content.objectsFile), error)) {
    // As far as it got: the report without its objects, the old objects file untouched.
    if (!SafeWriteFile(path, StoredText(content.head), error)) return ReportSave::ReportFailed;
    return ReportSave::ObjectsFailed;
  }
  if (!SafeWriteFile(path, StoredText(content.fullText()), error)) return ReportSave::ReportFailed;
  return ReportSave::Saved;
}

bool SaveReportPdf(const QString& path, const std::string& reportText, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  {
    // The writer lives in its own scope so that it has finished writing to the save file before
    // commit renames that file over the target.
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    const QStringList lines = QString::fromUtf8(reportText.c_str()).split('\n');
    writer.setTitle(lines.value(0));
    writer.setCreator("tessar-monitor");

    QTextDocument document;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(8.5);
    document.setDefaultFont(fixed);
    // Left without a page size of its own, the document is laid out on the writer's pages at
    // their resolution, with the fonts at their real size.
    QTextCursor cursor(&document);
    QTextCharFormat title;
    title.setFont(fixed);
    title.setFontWeight(QFont::Bold);
    title.setFontPointSize(11);
    QTextCharFormat section;
    section.setFont(fixed);
    section.setFontWeight(QFont::Bold);
    QTextCharFormat plain;
    plain.setFont(fixed);
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) cursor.insertBlock();
      const QString& line = lines[i];
      // Section headings ("Alarms:") stand out; everything else keeps its columns.
      const bool heading = i == 0 || (!line.startsWith(' ') && line.endsWith(':'));
      cursor.insertText(line, i == 0 ? title : heading ? section : plain);
    }
    document.print(&writer);
  }
  // Commit replaces the target only here. On failure the old file stays, and the error text comes
  // from the save file.
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace tessar
