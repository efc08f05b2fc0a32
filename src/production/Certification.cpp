/*
 * Builds one certification record, appends it to the shared certification file, and finds that
 * file below the factory root. The record is a fixed layout of labelled lines between dashed
 * rules, ending in a status line that depends on the error code. Appending retries while the file
 * cannot be opened and reports whether the write and the close both succeeded.
 */
#include "production/Certification.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QThread>
#include <cstdio>

#include "ProgramVersion.h"
#include "production/FactoryFolders.h"

namespace tessar::production {

namespace {

// Each rule line is 51 dashes.
const std::string kRule(51, '-');

}  // namespace

CertificationSource LocalCertificationSource() {
  CertificationSource source;
  source.toolVersion = kProgramVersion;
  source.hostName = QHostInfo::localHostName().toStdString();
  // Each IPv4 address overwrites the one before, so the last in allAddresses order is kept; no
  // address is filtered except by protocol.
  for (const QHostAddress& address : QNetworkInterface::allAddresses())
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
      source.ipv4 = address.toString().toStdString();
  return source;
}

std::string CertificationRecord(const CertificationFields& fields, int errorCode,
                                const QDateTime& when, const CertificationSource& source) {
  std::string text;
  text += "\n" + kRule + "\n";
  text += "\n-        Final Customization Certification        -\n";
  text += "\n" + kRule + "\n";
  text += "\nDate                : " +
          when.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")).toStdString();
  text += "\nTool Version        : TS_MODBUS V" + source.toolVersion;
  text += "\nHost                : " + source.hostName;
  if (!source.ipv4.empty()) text += " (" + source.ipv4 + ")";
  text += "\nOperator            : " + fields.operatorName;
  text += "\nSystem Serial Number: " + fields.systemSerial;
  text += "\nBoard Serial Number : " + fields.boardIdentity;
  text += "\nCustomization Code  : " + fields.code;
  text += "\nFirmware Name       : " + fields.firmwareName;
  text += "\nApplication Name    : " + fields.applicationName;
  text += "\nConfig Name         : " + fields.configName;
  text += "\nCAM Name            : " + fields.camName;
  text += "\n\n" + kRule + "\n";
  // A nonzero code, for example 7, gives "Unsuccessful! Error: 7".
  text += errorCode != 0
              ? "\nCertification Status: Unsuccessful! Error: " + std::to_string(errorCode)
              : std::string("\nCertification Status: Successful");
  text += "\n\n" + kRule + "\n";
  return text;
}

bool AppendCertification(const std::filesystem::path& file, const std::string& record) {
  // Only a failure to open retries. Mode "a" writes at the end, so earlier records stay as they
  // are.
  for (int attempt = 0; attempt < 30; ++attempt) {
    if (attempt > 0) QThread::msleep(100);
    std::FILE* out = std::fopen(file.c_str(), "a");
    if (out == nullptr) continue;
    const bool written = std::fwrite(record.data(), 1, record.size(), out) == record.size();
    // The close result counts too, because buffered data may fail to reach the file only when it
    // is closed.
    const bool closed = std::fclose(out) == 0;
    return written && closed;
  }
  return false;
}

std::filesystem::path CertificationFile(const std::filesystem::path& factoryRoot) {
  // An existing file is used first, then an existing folder with Cert.txt added, and last the
  // spelled path.
  if (auto found = FindFactoryPath(factoryRoot, "PKRxx\\Cert\\Cert.txt")) return *found;
  if (auto folder = FindFactoryPath(factoryRoot, "PKRxx\\Cert", EntryKind::Folder))
    return *folder / "Cert.txt";
  return factoryRoot / "PKRxx" / "Cert" / "Cert.txt";
}

std::string BoardIdentityText(uint32_t serial, uint32_t productCode, uint32_t revision) {
  char text[32];
  // Each value takes eight uppercase hex digits: serial 0x1A2B gives "00001A2B". The three fields
  // and two spaces make 26 characters, within the 32-byte buffer.
  std::snprintf(text, sizeof text, "%08X %08X %08X", serial, productCode, revision);
  return text;
}

}  // namespace tessar::production
