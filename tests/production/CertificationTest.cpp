// The certification record, line by line, and its file: appended, never rewritten.
#include <gtest/gtest.h>

#include <QDateTime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "production/Certification.h"
#include "support/TempDir.h"

namespace tessar::production {
namespace {

namespace fs = std::filesystem;

// Splits on '\n' with getline, so text ending in "\n" gives no empty last entry, while a leading
// "\n" gives a first entry of "". The record's expected vectors below rely on both.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// A complete set of fields. The empty CAM name checks that its line keeps the label and trailing
// blank with no value. The board identity is expected as "00001234 05060031 00000002": each of the
// three numbers as eight zero-padded hex digits.
CertificationFields Fields() {
  CertificationFields fields;
  fields.operatorName = "Anna";
  fields.systemSerial = "SN00000000000001";
  fields.boardIdentity = BoardIdentityText(0x1234, 0x05060031, 0x2);
  fields.code = "C00490010a123";
  fields.firmwareName = "PKR01H_02_Fw_C490_V01r0a.qfw";
  fields.applicationName = "Line.tsplcobj";
  fields.configName = "Line.cfg";
  fields.camName = "";
  return fields;
}

TEST(CertificationRecord, SuccessAndErrorLineByLine) {
  // Shown as "14/12/2026 07:05:09": day before month, with every time field padded to two digits.
  const QDateTime when(QDate(2026, 12, 14), QTime(7, 5, 9));
  // The version appears as "TS_MODBUS V1.4.0" and the address follows the host name in
  // parentheses.
  const CertificationSource source{"1.4.0", "bench-3", "127.0.0.7"};
  // 51 dashes, the width of the title line: 1 + 8 + 33 ("Final Customization Certification") + 8 +
  // 1.
  const std::string rule(51, '-');
  const std::vector<std::string> head = {
      "",
      rule,
      "",
      "-        Final Customization Certification        -",
      "",
      rule,
      "",
      "Date                : 14/12/2026 07:05:09",
      "Tool Version        : TS_MODBUS V1.4.0",
      "Host                : bench-3 (127.0.0.7)",
      "Operator            : Anna",
      "System Serial Number: SN00000000000001",
      "Board Serial Number : 00001234 05060031 00000002",
      "Customization Code  : C00490010a123",
      "Firmware Name       : PKR01H_02_Fw_C490_V01r0a.qfw",
      "Application Name    : Line.tsplcobj",
      "Config Name         : Line.cfg",
      "CAM Name            : ",
      "",
      rule,
  };
  // Every record is the same head followed by a blank, the status, a blank and the rule. Error 0
  // reads "Successful", and any other code is printed after "Unsuccessful! Error:".
  const auto expect = [&](int error, const std::string& status) {
    std::vector<std::string> lines = head;
    lines.insert(lines.end(), {"", status, "", rule});
    EXPECT_EQ(Lines(CertificationRecord(Fields(), error, when, source)), lines) << error;
  };
  expect(0, "Certification Status: Successful");
  expect(12, "Certification Status: Unsuccessful! Error: 12");

  // A computer without an IPv4 address still gets its host line.
  const std::string record =
      CertificationRecord(Fields(), 0, when, CertificationSource{"1.4.0", "bench-3", ""});
  // With an empty address the parenthesised part is dropped and the line ends right after the host
  // name.
  EXPECT_NE(record.find("\nHost                : bench-3\n"), std::string::npos);
}

// Only the operator and the system serial survive clearForCustomization; every per-drive field is
// emptied.
TEST(CertificationRecord, ClearingKeepsOperatorAndSerial) {
  CertificationFields fields = Fields();
  fields.clearForCustomization();
  EXPECT_EQ(fields.operatorName, "Anna");
  EXPECT_EQ(fields.systemSerial, "SN00000000000001");
  EXPECT_TRUE(fields.code.empty() && fields.firmwareName.empty() && fields.camName.empty() &&
              fields.boardIdentity.empty() && fields.applicationName.empty() &&
              fields.configName.empty());
}

// The existing file is found even though its folders and name differ in case from the ones used
// for a new factory. Appends go after its earlier text without rewriting it.
TEST(CertificationFile, IsAppendedAndFoundWithoutRegardToCase) {
  const fs::path root = testing::MakeTestDir("cert");
  fs::create_directories(root / "pkrxx" / "CERT");
  std::ofstream(root / "pkrxx" / "CERT" / "cert.TXT") << "earlier\n";
  const fs::path file = CertificationFile(root);
  EXPECT_EQ(file, root / "pkrxx" / "CERT" / "cert.TXT");
  ASSERT_TRUE(AppendCertification(file, "one\n"));
  ASSERT_TRUE(AppendCertification(file, "two\n"));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier\none\ntwo\n");

  // A new factory gets the file in its Cert folder.
  const fs::path fresh = testing::MakeTestDir("cert-fresh");
  fs::create_directories(fresh / "PKRxx" / "Cert");
  // With no certificate yet, the path names Cert.txt inside the existing Cert folder.
  EXPECT_EQ(CertificationFile(fresh), fresh / "PKRxx" / "Cert" / "Cert.txt");
}

}  // namespace
}  // namespace tessar::production
