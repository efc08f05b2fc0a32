/*
 * Maps a drive's model code and board version to the factory path of its firmware file, and builds
 * the firmware names for board codes. ChooseDriveFirmware scans kRows and takes the first row of
 * the model whose board-version ranges hold the drive's version. It fills that row's pattern with
 * FormatFirmwarePath, using the customization code's family, configuration and versions. With no
 * such row, it returns a refusal whose text depends on whether the model is known.
 */
#include "production/FirmwareTable.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace tessar::production {

namespace {

// An inclusive range of board versions; {0, 0} marks an unused slot.
struct Versions {
  int first;
  int last;
};

struct FirmwareRow {
  int modelCode;
  const char* model;
  Versions boards[7];  // up to the first {0, 0}; none at all: any board version
  const char* pattern;
};

// Rows of one model are tried in order; the first whose board versions hold the drive's wins.
const FirmwareRow kRows[] = {
    {1155, "PKR00", {}, "s:\\PKRxx\\Firmware\\PKR00\\C%3x\\PKR00_01_Fw_C%3x_V%02xr%02x.qfw"},
    {1286,
     "PKR01",
     {{49, 50}},
     "s:\\PKRxx\\Firmware\\PKR01H\\C%3x\\PKR01H_02_Fw_C%3x_V%02xr%02x.qfw"},
    {1286, "PKR01", {}, "s:\\PKRxx\\Firmware\\PKR01\\C%3x\\PKR01_01_Fw_C%3x_V%02xr%02x.qfw"},
    {1305, "PKR02", {}, "s:\\PKRxx\\Firmware\\PKR02\\C%3x\\PKR02_02_Fw_C%3x_V%02xr%02x.qfw"},
    {1121, "PKR10", {}, "s:\\PKRxx\\Firmware\\PKR10\\C%3x\\PKR10_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1345,
     "PKR30",
     {{1, 4}, {19, 19}, {24, 24}, {32, 32}, {35, 35}, {64, 64}},
     "s:\\PKRxx\\Firmware\\PKR30L\\C%3x\\PKR30L_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1345,
     "PKR30",
     {{5, 5}, {37, 37}},
     "s:\\PKRxx\\Firmware\\PKR30H\\C%3x\\PKR30H_01_Fw_C%3x_V%02xr%02x.qfw"},
    {1383,
     "PKR31",
     {{1, 3}, {19, 19}, {24, 24}, {32, 32}, {35, 35}, {51, 51}, {64, 65}},
     "s:\\PKRxx\\Firmware\\PKR31L\\C%3x\\PKR31L_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1383,
     "PKR31",
     {{5, 5}, {37, 37}},
     "s:\\PKRxx\\Firmware\\PKR31H\\C%3x\\PKR31H_01_Fw_C%3x_V%02xr%02x.qfw"},
    {1393,
     "YLB00",
     {{1, 2}, {4, 4}, {17, 17}, {20, 20}, {33, 33}, {36, 36}},
     "s:\\ZNTxx\\Firmware\\YLB00\\%c%3x\\YLB00_00_Fw_%c%3x_V%02xr%02x.qfw"},
    {1413,
     "ZNT00",
     {{1, 2}, {17, 17}},
     "s:\\ZNTxx\\Firmware\\ZNT00\\C%3x\\ZNT00_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1537, "ZNT01", {{1, 3}}, "s:\\ZNTxx\\Firmware\\ZNT01\\C%3x\\ZNT01_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1538, "ZNT02", {{1, 2}}, "s:\\ZNTxx\\Firmware\\ZNT02\\C%3x\\ZNT02_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1552,
     "ZNT03",
     {{1, 3}, {5, 5}, {17, 19}, {21, 21}},
     "s:\\ZNTxx\\Firmware\\ZNT03\\C%3x\\ZNT03_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1554,
     "WQF00",
     {{1, 2}, {17, 18}},
     "s:\\ZNTxx\\Firmware\\WQF00_4400\\C%3x\\WQF00_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1558, "BXQ02", {{1, 3}}, "s:\\ZNTxx\\Firmware\\BXQ02\\C%3x\\BXQ02_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1559, "ZNT04", {{1, 2}}, "s:\\ZNTxx\\Firmware\\ZNT04\\C%3x\\ZNT04_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1573, "ZNT05", {{1, 2}}, "s:\\ZNTxx\\Firmware\\ZNT05\\C%3x\\ZNT05_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1576,
     "WQF01",
     {{1, 2}, {17, 18}},
     "s:\\ZNTxx\\Firmware\\WQF01_4400\\C%3x\\WQF01_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1587, "ZNT07", {{1, 2}}, "s:\\ZNTxx\\Firmware\\ZNT07\\C%3x\\ZNT07_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1591, "ZNT08", {{1, 2}}, "s:\\ZNTxx\\Firmware\\ZNT08\\C%3x\\ZNT08_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1593,
     "YLB01",
     {{1, 2}, {4, 4}},
     "s:\\ZNTxx\\Firmware\\YLB01\\C%3x\\YLB01_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1601, "OXP00", {{1, 2}}, "s:\\ZNTxx\\Firmware\\OXP00\\C%3x\\OXP00_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1603,
     "UQM00",
     {{1, 2}, {17, 18}},
     "s:\\ZNTxx\\Firmware\\UQM00_4400\\C%3x\\UQM00_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1608,
     "RJV00",
     {{1, 2}},
     "s:\\ZNTxx\\Firmware\\RJV00\\%c%3x\\RJV00_00_Fw_%c%3x_V%02xr%02x.qfw"},
    {1609,
     "TZK00",
     {{1, 2}},
     "s:\\ZNTxx\\Firmware\\TZK00\\%c%3x\\TZK00_00_Fw_%c%3x_V%02xr%02x.qfw"},
    {1621,
     "RJV01",
     {{1, 3}, {17, 19}},
     "s:\\ZNTxx\\Firmware\\RJV01\\%c%3x\\RJV01_00_Fw_%c%3x_V%02xr%02x.qfw"},
    {1623,
     "WQF02",
     {{1, 2}, {17, 18}},
     "s:\\ZNTxx\\Firmware\\WQF02_4400\\C%3x\\WQF02_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1633, "ZNT09", {{1, 2}}, "s:\\ZNTxx\\Firmware\\ZNT09\\C%3x\\ZNT09_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1634,
     "RJV02",
     {{1, 4}},
     "s:\\ZNTxx\\Firmware\\RJV02\\%c%3x\\RJV02_00_Fw_%c%3x_V%02xr%02x.qfw"},
    {1635, "ZNT10", {{1, 1}}, "s:\\ZNTxx\\Firmware\\ZNT10\\C%3x\\ZNT10_00_Fw_C%3x_V%02xr%02x.qfw"},
    {1637,
     "NFY00",
     {{1, 1}},
     "s:\\ZNTxx\\Firmware\\NFY00\\%c%3x\\NFY00_00_Fw_%c%3x_V%02xr%02x.qfw"},
};

bool Holds(const FirmwareRow& row, int boardVersion) {
  // A row with no ranges takes any board version, so it must follow the rows of its model that
  // have ranges or they would never be reached. For example, model 1286 with board 49 or 50 gets
  // the PKR01H file, and any other board gets the PKR01 file.
  if (row.boards[0].first == 0) return true;
  // Unused slots, whose first is 0, are skipped wherever they fall.
  for (const Versions& versions : row.boards)
    if (versions.first != 0 && boardVersion >= versions.first && boardVersion <= versions.last)
      return true;
  return false;
}

bool IsPkrModel(std::string_view model) {
  // Only PKR models get the short form and the PKRxx root; every other model gets the ZNTxx root.
  return model.substr(0, 3) == "PKR";
}

}  // namespace

std::string FormatFirmwarePath(const char* pattern, const CustomizationCode& code) {
  // The patterns use only "%c", "%3x" and "%02x"; each is replaced in turn, as printf would,
  // without handing a pattern to printf.
  std::string out;
  int versions = 0;
  // For example, family 'C', configuration 0x490, major 1 and minor 2 turn "C%3x_V%02xr%02x" into
  // "C490_V01r02". "%3x" pads with spaces, so configuration 0x49 gives " 49".
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    // The widest output is eight hex digits of an unsigned, so sixteen characters hold it with its
    // terminator.
    char field[16];
    const std::string_view rest(p);
    if (rest.substr(0, 2) == "%c") {
      out += code.family;
      p += 1;
    } else if (rest.substr(0, 3) == "%3x") {
      std::snprintf(field, sizeof field, "%3x", static_cast<unsigned>(code.configuration));
      out += field;
      p += 2;
    } else if (rest.substr(0, 4) == "%02x") {
      // The first "%02x" of a pattern takes the major version, and every later one takes the
      // minor.
      std::snprintf(field, sizeof field, "%02x",
                    static_cast<unsigned>(versions++ == 0 ? code.major : code.minor));
      out += field;
      p += 3;
    } else {
      // Any other "%" is copied as it stands, and the character after it is then copied as
      // ordinary text.
      out += *p;
    }
  }
  return out;
}

std::variant<FirmwareChoice, FirmwareRefusal> ChooseDriveFirmware(int modelCode, int boardVersion,
                                                                  const CustomizationCode& code) {
  const FirmwareRow* modelRow = nullptr;
  for (const FirmwareRow& row : kRows) {
    if (row.modelCode != modelCode) continue;
    // The model's first row is kept only to name the model in a refusal.
    if (modelRow == nullptr) modelRow = &row;
    if (!Holds(row, boardVersion)) continue;
    FirmwareChoice choice;
    choice.model = row.model;
    choice.path = FormatFirmwarePath(row.pattern, code);
    choice.shortForm = IsPkrModel(row.model);
    choice.root = choice.shortForm ? "PKRxx" : "ZNTxx";
    return choice;
  }
  // No row has this model code at all, so the refusal names the code's number instead of a model.
  if (modelRow == nullptr)
    return FirmwareRefusal{"Unrecognized Board Type (model code " + std::to_string(modelCode) +
                           ")! Procedure Aborted!"};
  const std::string_view model = modelRow->model;
  // These two models get the refusal text without the model name.
  if (model == "PKR30" || model == "PKR31")
    return FirmwareRefusal{"Unrecognized Board Version! Procedure Aborted!"};
  return FirmwareRefusal{"Unrecognized " + std::string(model) +
                         " Board Version! Procedure Aborted!"};
}

std::string BoardFirmwarePattern(const CustomizationCode& code) {
  // FormatFirmwarePath copies the trailing "*" unchanged, so the result is a pattern that matches
  // any suffix before ".qfw".
  return FormatFirmwarePath("s:\\HVX00\\Firmware\\C%3x\\HVX00_00_Fw_C%3x_V%02xr%02x*.qfw", code);
}

std::string K7bFirmwareName(const CustomizationCode& code) {
  // The result is a bare file name with no folder in front.
  return FormatFirmwarePath("K7B_03_Fw_C%3x_V%02xr%02x.qfw", code);
}

}  // namespace tessar::production
