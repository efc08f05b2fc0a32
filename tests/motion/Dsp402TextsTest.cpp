// The drive profile's texts and rules as the DSP402 window applies them: the state decoded
// from a status word, the transitions applied to a control word, the captions of each mode of
// operation, the drop-down values, and the addresses and values that technicians type.
#include <gtest/gtest.h>

#include "motion/Dsp402.h"
#include "motion/IndexedObject.h"
#include "support/QStringPrinting.h"

namespace tessar {
namespace {

TEST(Dsp402States, StatusWordsDecodeToTheirStates) {
  const struct {
    uint16_t status;
    const char* state;
  } cases[] = {
      {0x0040, "Switch On Disabled"},
      {0x0021, "Ready to Switch On"},
      {0x0023, "Switched On"},
      {0x0027, "Operation Enable"},
      {0x0007, "Quick Stop Active"},
      {0x000F, "Fault Reaction Active"},
      {0x0008, "Fault"},
      {0x0048, "Start"},
      {0x0000, "Not Ready to Switch On"},
      {0x0001, "Start"},             // ready without its q bits
      {0x0637, "Operation Enable"},  // voltage, remote and target reached do not matter
      {0x0067, "Start"},             // bit 6 with operation enabled is no state
      {0x0208, "Fault"},
      {0x0011, "Start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_STREQ(DriveStateName(DecodeDriveState(c.status)), c.state);
  }
}

TEST(Dsp402Transitions, EachRowChangesOnlyTheBitsItNames) {
  const auto row = [](const char* name) -> const Transition& {
    for (const Transition& t : kTransitions) {
      if (std::string(t.name) == name) return t;
    }
    throw std::runtime_error(name);
  };
  const struct {
    const char* transition;
    uint16_t before;
    uint16_t after;
  } cases[] = {
      {"Shutdown (2,6,8)", 0x0000, 0x0006},
      {"Shutdown (2,6,8)", 0xFF8F, 0xFF0E},
      {"Switch On (3)", 0x0086, 0x0007},
      {"Switch On (3)", 0x0008, 0x000F},  // bit 3 is not its business
      {"Disable Voltage (7,9,10,12)", 0x00FF, 0x007D},
      {"Quick Stop (7,9,10,11)", 0x008F, 0x000B},
      {"Disable Operation (5)", 0x008F, 0x0007},
      {"Enable Operation (4,16)", 0x1180, 0x110F},
      // Fault reset sets bit 7 and leaves every other bit as it was.
      {"Fault Reset (15)", 0x0000, 0x0080},
      {"Fault Reset (15)", 0xFF7F, 0xFFFF},
      {"Fault Reset (15)", 0x1236, 0x12B6},
      {"Fault Reset (15)", 0x0080, 0x0080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.transition) + " on " + std::to_string(c.before));
    EXPECT_EQ(ApplyTransition(row(c.transition), c.before), c.after);
  }
}

TEST(Dsp402Modes, DisplayValueSelectsSuffixAndCaptions) {
  const struct {
    uint32_t value;
    const char* text;
    const char* control4;
    const char* status10;
    const char* status12;
  } cases[] = {
      {1, "01 - pp", "New set point (1)", "Target Reached", "Set point acknowledge"},
      {3, "03 - pv", "O1", "Target Reached", "Speed"},
      {8, "08 - csp", "O1", "Reserved", "Drive Follows"},
      {0x81, "81 - rt", "O1", "Target Reached", "O1"},        // -127 as the entry's byte
      {0xFFFFFF81, "81 - rt", "O1", "Target Reached", "O1"},  // and sign-extended
      {0x181, "81 - rt", "O1", "Target Reached", "O1"},       // only the low byte counts
      {0x7F, "7F - ??", "O1", "Target Reached", "O1"},
      {0, "00 - ??", "O1", "Target Reached", "O1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ModeDisplayText(c.value), QString(c.text));
    const ModeCaptions& captions = CaptionsForMode(static_cast<int8_t>(c.value & 0xFF));
    EXPECT_STREQ(captions.control[0], c.control4);
    EXPECT_STREQ(captions.status[0], c.status10);
    EXPECT_STREQ(captions.status[1], c.status12);
  }
}

TEST(Dsp402Modes, DropDownsMatchTheDriveValues) {
  EXPECT_EQ(SensorSelectionItem(0xFFFF), 1);  // "-1 - No Encoder"
  EXPECT_EQ(SensorSelectionItem(0xFFFFFFFF), 1);
  EXPECT_EQ(SensorSelectionItem(0xFFFD), 3);
  EXPECT_EQ(SensorSelectionItem(0), 0);
  EXPECT_EQ(SensorSelectionItem(0x7FFF), -1);
  EXPECT_EQ(ItemForValue(kModeItems, 9), 6);
  EXPECT_EQ(ItemForValue(kModeItems, 4), -1);
  EXPECT_EQ(LeadingNumber("-2 - Encoder Used (#1)"), -2);
  EXPECT_EQ(LeadingNumber("06 - Homing Mode"), 6);
  EXPECT_EQ(LeadingNumber(""), std::nullopt);
}

TEST(Dsp402Params, FieldsShowAndParseInTheirFormat) {
  const ParamField dec{"E", "", 0x6064, 0, 0, true};
  const ParamField hex4{"E", "", 0x60B8, 0, 4, true};
  const ParamField hex8{"E", "", 0x2082, 0, 8, true};
  EXPECT_EQ(FormatParam(dec, 0xFFFFFFFE), "-2");
  EXPECT_EQ(FormatParam(hex4, 0x2A), "002A");
  EXPECT_EQ(FormatParam(hex8, 0xDEADBEEF), "DEADBEEF");
  EXPECT_EQ(ParseParam(dec, " -2"), 0xFFFFFFFEu);
  EXPECT_EQ(ParseParam(dec, "12abc"), 12u);  // as %ld reads it
  EXPECT_EQ(ParseParam(hex4, "ff"), 0xFFu);
  EXPECT_EQ(ParseParam(dec, "abc"), std::nullopt);
  EXPECT_EQ(ParseParam(dec, ""), std::nullopt);
}

TEST(ObjectAddressText, IndexAndSubindexAreHexadecimal) {
  const struct {
    const char* text;
    std::optional<std::pair<int, int>> address;
  } cases[] = {
      {"6041:00", std::pair{0x6041, 0}}, {"0x6060:0", std::pair{0x6060, 0}},
      {"6099:2", std::pair{0x6099, 2}},  {" 2013h:0A ", std::pair{0x2013, 0x0A}},
      {"6041.1", std::pair{0x6041, 1}},  {"6041", std::nullopt},
      {"10000:0", std::nullopt},         {"6041:100", std::nullopt},
      {"60G1:0", std::nullopt},          {":0", std::nullopt},
      {"6041:", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = ParseObjectAddress(c.text);
    ASSERT_EQ(got.has_value(), c.address.has_value());
    if (got) {
      EXPECT_EQ(got->index, c.address->first);
      EXPECT_EQ(got->subindex, c.address->second);
    }
  }
  EXPECT_EQ(FormatObjectAddress({0x6041, 0}), "6041:00");
}

TEST(ObjectAddressText, ValuesAreDecimalOrHexadecimalWithH) {
  const struct {
    const char* text;
    std::optional<uint32_t> value;
  } cases[] = {
      {"1234", 1234u},
      {"-1", 0xFFFFFFFFu},
      {"-2147483648", 0x80000000u},
      {"4294967295", 0xFFFFFFFFu},
      {"FFFFH", 0xFFFFu},
      {"0x10", 0x10u},
      {"4294967296", std::nullopt},
      {"-2147483649", std::nullopt},
      {"12x", std::nullopt},
      {"", std::nullopt},
      {"100000000H", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseEntryValue(c.text), c.value);
  }
}

}  // namespace
}  // namespace tessar
