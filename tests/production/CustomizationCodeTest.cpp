// The customization code and the firmware file it chooses for a drive.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "production/CustomizationCode.h"
#include "production/FirmwareTable.h"

namespace tessar::production {
namespace {

TEST(CustomizationCode, ReadsTheFieldsOfEachKind) {
  struct Case {
    const char* text;
    CodeKind kind;
    int configuration, major, minor, setup, boot;
  };
  // In "C00490010a123" the hex 490 after "C00" is the configuration, 01 the major, 0a the minor
  // and the decimal 123 the setup. Hex digits are accepted in either case. A K7B code ends in a
  // three-digit hex boot version instead of a setup code, so its setup stays 0.
  const Case cases[] = {
      {"C00490010a123", CodeKind::Drive, 0x490, 0x01, 0x0a, 123, 0},
      {"C00490010A000", CodeKind::Drive, 0x490, 0x01, 0x0a, 0, 0},
      {"K7B470020301f", CodeKind::K7B, 0x470, 0x02, 0x03, 0, 0x01f},
      // A board code has nine characters: its minor version is the ninth alone.
      {"H00a10013", CodeKind::Board, 0xa10, 0x01, 0x3, 0, 0},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto code = ParseCustomizationCode(c.text, &why);
    ASSERT_TRUE(code.has_value()) << c.text << ": " << why;
    EXPECT_EQ(code->kind, c.kind) << c.text;
    EXPECT_EQ(code->configuration, c.configuration) << c.text;
    EXPECT_EQ(code->major, c.major) << c.text;
    EXPECT_EQ(code->minor, c.minor) << c.text;
    EXPECT_EQ(code->setup, c.setup) << c.text;
    EXPECT_EQ(code->bootVersion, c.boot) << c.text;
    EXPECT_EQ(code->text, c.text);
  }
}

// Each text must fail with a non-empty reason. Since the code's characters end up in firmware
// paths, anything outside the expected digits, such as "/..", must be refused.
TEST(CustomizationCode, RefusesWhatWouldReachAPathUnread) {
  const char* refused[] = {
      "",                // empty
      "C0049001",        // 8 characters
      "C00490010A1234",  // 14 characters
      "c00490010A123",   // not a capital letter first
      "100490010A123",   // a digit first
      "C00G90010A123",   // configuration code not hexadecimal
      "C004900x0A123",   // major version
      "C00490010Z123",   // minor version
      "C00490010A12F",   // setup code is decimal
      "C00490010A/..",   // nor a path
      "K7B470020301g",   // boot version
      "H00a1010/",       // a board's minor version
  };
  for (const char* text : refused) {
    std::string why;
    EXPECT_FALSE(ParseCustomizationCode(text, &why).has_value()) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
}

// Records a test failure on an invalid code but returns a default code, so the calling test still
// runs to its own checks.
CustomizationCode Code(const char* text) {
  auto code = ParseCustomizationCode(text);
  EXPECT_TRUE(code.has_value()) << text;
  return code.value_or(CustomizationCode{});
}

TEST(FirmwareTable, ChoosesTheFileByModelAndBoardVersion) {
  struct Case {
    int model, board;
    const char* code;
    const char* path;
    bool shortForm;
  };
  // Names are built as family_index_Fw_<letter><config>_V<major>r<minor>, with two hex digits each
  // for major and minor. For example, major 0x01 and minor 0x0a give "V01r0a". Models 1286 board
  // 49/50 and board 51 pick different families (PKR01H, PKR01) for the same code.
  const Case cases[] = {
      {1286, 49, "C00490010a123", "s:\\PKRxx\\Firmware\\PKR01H\\C490\\PKR01H_02_Fw_C490_V01r0a.qfw",
       true},
      {1286, 50, "C00490010a123", "s:\\PKRxx\\Firmware\\PKR01H\\C490\\PKR01H_02_Fw_C490_V01r0a.qfw",
       true},
      {1286, 51, "C00490010a123", "s:\\PKRxx\\Firmware\\PKR01\\C490\\PKR01_01_Fw_C490_V01r0a.qfw",
       true},
      {1155, 200, "C00490010a123", "s:\\PKRxx\\Firmware\\PKR00\\C490\\PKR00_01_Fw_C490_V01r0a.qfw",
       true},
      {1345, 37, "C00490010a123", "s:\\PKRxx\\Firmware\\PKR30H\\C490\\PKR30H_01_Fw_C490_V01r0a.qfw",
       true},
      {1383, 65, "C00490010a123", "s:\\PKRxx\\Firmware\\PKR31L\\C490\\PKR31L_00_Fw_C490_V01r0a.qfw",
       true},
      // "%c%3x": the family letter before the configuration code.
      {1608, 2, "T00abc0203000", "s:\\ZNTxx\\Firmware\\RJV00\\Tabc\\RJV00_00_Fw_Tabc_V02r03.qfw",
       false},
      {1554, 18, "C00600101f000",
       "s:\\ZNTxx\\Firmware\\WQF00_4400\\C600\\WQF00_00_Fw_C600_V10r1f.qfw", false},
      // "%3x" as printf has it: a code below 0x100 is padded with a blank.
      {1413, 17, "C000900102000", "s:\\ZNTxx\\Firmware\\ZNT00\\C 90\\ZNT00_00_Fw_C 90_V01r02.qfw",
       false},
  };
  for (const Case& c : cases) {
    const auto choice = ChooseDriveFirmware(c.model, c.board, Code(c.code));
    ASSERT_TRUE(std::holds_alternative<FirmwareChoice>(choice)) << c.model << "/" << c.board;
    const auto& chosen = std::get<FirmwareChoice>(choice);
    EXPECT_EQ(chosen.path, c.path);
    EXPECT_EQ(chosen.shortForm, c.shortForm) << c.path;
    // The PKRxx root goes with the short form and the ZNTxx root with the long one, for every
    // listed case.
    EXPECT_EQ(chosen.root, c.shortForm ? "PKRxx" : "ZNTxx");
  }
}

TEST(FirmwareTable, RefusesAnUnlistedBoardOrModel) {
  struct Case {
    int model, board;
    const char* message;
  };
  // A known model with an unlisted board is refused with a board-version message, for some models
  // naming the family. An unknown model is refused with its model code in the message.
  const Case cases[] = {
      {1345, 6, "Unrecognized Board Version! Procedure Aborted!"},
      {1383, 4, "Unrecognized Board Version! Procedure Aborted!"},
      {1413, 3, "Unrecognized ZNT00 Board Version! Procedure Aborted!"},
      {1637, 2, "Unrecognized NFY00 Board Version! Procedure Aborted!"},
      {4242, 1, "Unrecognized Board Type (model code 4242)! Procedure Aborted!"},
  };
  for (const Case& c : cases) {
    const auto choice = ChooseDriveFirmware(c.model, c.board, Code("C00490010a123"));
    ASSERT_TRUE(std::holds_alternative<FirmwareRefusal>(choice)) << c.model << "/" << c.board;
    EXPECT_EQ(std::get<FirmwareRefusal>(choice).message, c.message);
  }
}

// The board firmware is a pattern ending in "*" after the version, matched against the files of
// the HVX00 folder. The K7B name is built from the code's configuration, major and minor.
TEST(FirmwareTable, NamesTheBoardFirmware) {
  EXPECT_EQ(BoardFirmwarePattern(Code("H00a10013")),
            "s:\\HVX00\\Firmware\\Ca10\\HVX00_00_Fw_Ca10_V01r03*.qfw");
  EXPECT_EQ(K7bFirmwareName(Code("K7B470020301f")), "K7B_03_Fw_C470_V02r03.qfw");
}

}  // namespace
}  // namespace tessar::production
