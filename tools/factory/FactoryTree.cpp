/*
 * Lays out a simulated factory on disk for one drive profile. MakeFactoryTree derives a
 * customization code from the profile or an override configuration, then asks
 * production::ChooseDriveFirmware which firmware file it names. It writes a stamped firmware
 * image, the setup files, a kvPLC application and cam table when the configuration calls for them,
 * and the empty delivery, bench and lot folders. MakeBoardFirmware writes one board firmware image
 * below an existing root. Both return nullopt on failure and put the message in `error` when it is
 * non-null.
 */
#include "FactoryTree.h"

#include <cstdio>
#include <fstream>
#include <system_error>
#include <variant>

#include "CamFile.h"
#include "apps/plc/PlcCompiledFile.h"
#include "production/FirmwareTable.h"
#include "shared/FirmwareTags.h"
#include "sim/BootLoader.h"
#include "sim/Telemetry.h"

namespace tessar::factory {

namespace fs = std::filesystem;

namespace {

constexpr int kSetupCode = 123;

// The factory path of a template below the root: the drive letter dropped, "\" as "/".
fs::path Below(const fs::path& root, const std::string& factoryPath) {
  // Drops everything up to the first backslash. With no backslash, find gives npos and npos + 1 is
  // 0, so the whole path is kept. For example, "X:\A\b.bin" becomes root/"A/b.bin".
  std::string relative = factoryPath.substr(factoryPath.find('\\') + 1);
  for (char& c : relative)
    if (c == '\\') c = '/';
  return root / relative;
}

bool Write(const fs::path& file, const std::string& bytes, std::string* error) {
  std::error_code ec;
  // A failure to create the folders is ignored here; it shows up as the stream failing to open,
  // and so as a failed write.
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close so that a failed flush also counts as a failed write.
  if (!out && error != nullptr) *error = "cannot write " + file.string();
  return static_cast<bool>(out);
}

}  // namespace

std::optional<FactoryTree> MakeFactoryTree(const fs::path& dir, sim::DriveProfileId profileId,
                                           int node, std::string* error, int configuration,
                                           std::optional<uint8_t> boardVersion) {
  const sim::DriveProfile& profile = sim::driveProfile(profileId);
  if (!profile.productCode) {
    if (error != nullptr) *error = std::string(profile.name) + " has no configuration code";
    return std::nullopt;
  }
  sim::Telemetry telemetry(profileId, false, 0);
  if (boardVersion) telemetry.setBoardVersion(*boardVersion);
  const uint32_t productId = telemetry.productId();
  char text[16];
  // A non-zero configuration overrides the low 12 bits of the product code; either one fits the
  // three hex digits below.
  const int code12 = configuration != 0 ? configuration : *profile.productCode & 0xFFF;
  // Three hex digits of configuration, the firmware word as two hex bytes, and the setup code in
  // decimal. Configuration 0x490 with firmware 0x0102 gives "C004900102123", which is 13
  // characters and fits in text.
  std::snprintf(text, sizeof text, "C00%03x%02x%02x%03d", static_cast<unsigned>(code12),
                profile.firmware >> 8, profile.firmware & 0xFF, kSetupCode);
  const auto code = production::ParseCustomizationCode(text, error);
  if (!code) return std::nullopt;
  // The telemetry's product id is split into its upper 16 bits and its low byte for the firmware
  // choice.
  const auto choice = production::ChooseDriveFirmware(static_cast<int>(productId >> 16),
                                                      static_cast<int>(productId & 0xFF), *code);
  if (const auto* refusal = std::get_if<production::FirmwareRefusal>(&choice)) {
    if (error != nullptr) *error = std::string(profile.name) + ": " + refusal->message;
    return std::nullopt;
  }
  const auto& firmware = std::get<production::FirmwareChoice>(choice);

  FactoryTree tree;
  tree.root = dir / "factory";
  tree.delivery = dir / "delivery";
  tree.bench = dir / "bench";
  tree.lots = dir / "lots";
  tree.code = code->text;
  tree.firmware = Below(tree.root, firmware.path);
  // text is reused here for the setup folder name, "0123_Line".
  std::snprintf(text, sizeof text, "%04d_Line", kSetupCode);
  tree.setup = tree.root / firmware.root / "Setup" / text;

  // Stamped with what the drive reports, so that the drive runs the same after taking it; the
  // PKR family takes an untagged file of a legacy size.
  const sim::FirmwareStamp stamp{static_cast<uint16_t>(code12), profile.firmware};
  const std::vector<uint8_t> image =
      firmware.shortForm
          ? sim::makeFirmwareFile(firmware::kLegacySizes[0], {}, 1, stamp)
          : sim::makeFirmwareFile(4096, firmware::TagForDriveType(profile.type), 1, stamp);
  const std::string configFile = "K7B MODBUS MON\r\nDRV_OBJ\r\n1010 012c 0.000000 1\r\n";
  if (!Write(tree.firmware, std::string(image.begin(), image.end()), error) ||
      !Write(tree.setup / "Info.txt", "Simulated line: customize the simulated drive.\n", error) ||
      !Write(tree.setup / "Baud_Id.txt", "1\n" + std::to_string(node) + "\n", error) ||
      !Write(tree.setup / "Line.cfg", configFile, error))
    return std::nullopt;
  // Matches configurations whose middle hex digit is 9, such as 0x490 and 0x592, but not 0x409.
  if ((code12 & 0xF0) == 0x90) {
    // A small application: two user variables and an empty program.
    plc::CompiledProject application;
    application.records = {{plc::kUserVariableGroup, 0, 0x0000, 1234},
                           {plc::kUserVariableGroup, 1, 0x0002, 42}};
    // Fills the program area with zeros, at the size that this configuration's normal compiled
    // form takes.
    application.program.assign(plc::ProgramAreaBytes(plc::CompiledForm::Normal, code12), 0);
    const std::vector<uint8_t> bytes =
        plc::EncodeCompiledProject(application, "TS_KVPLC_SW4_BIN 1 2 0\n");
    if (!Write(tree.setup / "Line.tsplcobj", std::string(bytes.begin(), bytes.end()), error))
      return std::nullopt;
  }
  if (code12 == 0x490 || code12 == 0x492) {
    tree.cam = tree.setup / "Line.kvCAM";
    if (!Write(tree.cam, CamFileBytes(SimulatedCamTable()), error)) return std::nullopt;
  }
  std::error_code ec;
  // These folders are made only after every file is written, so a failed file write leaves them
  // absent.
  for (const fs::path& folder :
       {tree.root / "PKRxx" / "Cert", tree.delivery, tree.bench, tree.lots})
    fs::create_directories(folder, ec);
  if (ec) {
    if (error != nullptr) *error = "cannot make the folders: " + ec.message();
    return std::nullopt;
  }
  return tree;
}

std::optional<fs::path> MakeBoardFirmware(const fs::path& root, const std::string& boardCode,
                                          uint8_t boardType, std::string* error) {
  const auto code = production::ParseCustomizationCode(boardCode, error);
  if (!code) return std::nullopt;
  if (code->kind != production::CodeKind::Board) {
    if (error != nullptr) *error = boardCode + " is not a board code of 9 characters";
    return std::nullopt;
  }
  std::string pattern = production::BoardFirmwarePattern(*code);
  // Drops the first '*' of the pattern to turn it into a concrete file path below root.
  pattern.erase(pattern.find('*'), 1);
  const fs::path file = Below(root, pattern);
  const sim::FirmwareStamp stamp{static_cast<uint16_t>(code->configuration),
                                 static_cast<uint16_t>(code->firmwareWord())};
  const std::vector<uint8_t> image =
      sim::makeFirmwareFile(4096, firmware::TagForDriveType(boardType), 2, stamp);
  if (!Write(file, std::string(image.begin(), image.end()), error)) return std::nullopt;
  return file;
}

}  // namespace tessar::factory
