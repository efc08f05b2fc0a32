// The certification record that every final customization appends to the factory's
// certification file, successful or not.
#pragma once

#include <QDateTime>
#include <filesystem>
#include <string>

namespace tessar::production {

// The fields of one customization; the last six are cleared when a customization starts.
struct CertificationFields {
  std::string operatorName;
  std::string systemSerial;
  std::string boardIdentity;  // serial, product code and revision, 8 hex digits each
  std::string code;
  std::string firmwareName;
  std::string applicationName;
  std::string configName;
  std::string camName;

  void clearForCustomization() {
    boardIdentity.clear();
    code.clear();
    firmwareName.clear();
    applicationName.clear();
    configName.clear();
    camName.clear();
  }
};

// Where the record was made: the program's version, the computer's name and its last IPv4
// address (empty when it has none; the host line then shows the name alone).
struct CertificationSource {
  std::string toolVersion;
  std::string hostName;
  std::string ipv4;
};

// This computer's name and last IPv4 address, with the program's version.
CertificationSource LocalCertificationSource();

// The record's text; `errorCode` 0 is a success.
std::string CertificationRecord(const CertificationFields& fields, int errorCode,
                                const QDateTime& when, const CertificationSource& source);

// Appends the record to the file (never rewriting what is there), trying every 100 ms up to 30
// times while the file cannot be opened (another station may hold it). False when it could not.
bool AppendCertification(const std::filesystem::path& file, const std::string& record);

// The certification file below the factory root: PKRxx/Cert/Cert.txt, its parts matched
// without regard to case; the spelling given when it does not exist yet.
std::filesystem::path CertificationFile(const std::filesystem::path& factoryRoot);

// The board identity field: serial, product code and revision as 8 hexadecimal digits each.
std::string BoardIdentityText(uint32_t serial, uint32_t productCode, uint32_t revision);

}  // namespace tessar::production
