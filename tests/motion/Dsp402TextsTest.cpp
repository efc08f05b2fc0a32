// The drive profile's texts and rules as the DSP402 window applies them: the state decoded
// from a status word, the transitions applied to a control word, the captions of each mode of
// operation, the drop-down values, and the addresses and values that technicians type.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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
  // What a selected item sends is the number its text starts with.
  for (const auto* items : {&kModeItems, &kQuickStopItems, &kSensorSelectionItems}) {
    for (int i = 0; i < static_cast<int>(items->size()); ++i) {
      const ComboItem& item = (*items)[static_cast<size_t>(i)];
      SCOPED_TRACE(item.text);
      EXPECT_EQ(SelectedValue(*items, i), item.value);
      EXPECT_EQ(std::stoi(item.text), item.value);
    }
    EXPECT_EQ(SelectedValue(*items, -1), std::nullopt);
    EXPECT_EQ(SelectedValue(*items, static_cast<int>(items->size())), std::nullopt);
  }
}

const ParamField& Field(const char* name) {
  for (const ParamTab& tab : ParamTabs()) {
    for (const ParamField& field : tab.fields) {
      if (std::string(field.field) == name) return field;
    }
  }
  throw std::runtime_error(name);
}

TEST(Dsp402Params, FieldsShowTheirEntryByItsType) {
  const struct {
    const char* field;
    uint32_t value;
    const char* text;
  } cases[] = {
      {"Edit34", 0xFFFFFE0C, "-500"},        // Target Velocity: signed 32 bits
      {"Edit20", 0xFFFFFFFF, "4294967295"},  // Profile Velocity: unsigned 32 bits
      {"Edit64", 0xFFFF, "-1"},              // Motion Profile Type: signed 16 bits, padded
      {"Edit64", 0xFFFFFFFF, "-1"},          // or sign-extended by the drive
      {"Edit7", 0xFE, "-2"},                 // Homing Method: signed 8 bits
      {"Edit19", 0x0000FFFF, "65535"},       // Position Window Time: unsigned 16 bits
      {"Edit12", 0x2A, "002A"},
      {"Edit85", 0xDEADBEEF, "DEADBEEF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(FormatParam(Field(c.field), c.value), QString(c.text));
  }
}

TEST(Dsp402Params, TypedTextIsTheWholeNumberWithinTheFieldsRange) {
  const struct {
    const char* field;
    const char* text;
    std::optional<uint32_t> value;
    const char* message;  // a part of the message of a refused text
  } cases[] = {
      {"Edit34", "-500", 0xFFFFFE0Cu, ""},
      {"Edit34", " 2147483647 ", 0x7FFFFFFFu, ""},
      {"Edit34", "2O", std::nullopt, "\"2O\" is not a valid number!"},
      {"Edit34", "12abc", std::nullopt, "\"12abc\" is not a valid number!"},
      {"Edit34", "", std::nullopt, "is not a valid number!"},
      {"Edit34", "5000000000", std::nullopt, "Target Velocity (60FFh.0): 5000000000"},
      {"Edit34", "4294967295", std::nullopt, "Target Velocity (60FFh.0)"},
      {"Edit5", "2147483648", std::nullopt, "Target Position (607Ah.0)"},
      {"Edit20", "4294967295", 0xFFFFFFFFu, ""},
      {"Edit20", "-1", std::nullopt, "Profile Velocity (6081h.0): -1"},
      {"Edit7", "-1", 0xFFFFFFFFu, ""},
      {"Edit7", "128", std::nullopt, "Homing Method (6098h.0)"},
      {"Edit64", "-32768", 0xFFFF8000u, ""},
      {"Edit64", "40000", std::nullopt, "Motion Profile Type (6086h.0)"},
      {"Edit19", "65536", std::nullopt, "Position Window Time (6068h.0)"},
      {"Edit53", "-3", std::nullopt, "Position Encoder Resolution, motor revolutions (608Fh.2)"},
      // The hexadecimal fields read hexadecimal digits with or without their marks.
      {"Edit12", "ff", 0xFFu, ""},
      {"Edit12", "0x10", 0x10u, ""},
      {"Edit12", "FFFFH", 0xFFFFu, ""},
      {"Edit12", "1FFFF", std::nullopt, "Touch probe function (60B8h.0): 1FFFF"},
      {"Edit12", "fg", std::nullopt, "\"fg\" is not a valid number!"},
      {"Edit12", "-1", std::nullopt, "\"-1\" is not a valid number!"},
      {"Edit85", "DEADBEEF", 0xDEADBEEFu, ""},
      {"Edit85", "100000000", std::nullopt, "Touch probe 1 filter (2082h.0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " \"" + c.text + "\"");
    const EntryValue got = ParseParam(Field(c.field), c.text);
    EXPECT_EQ(got.value, c.value);
    if (c.value) {
      EXPECT_EQ(got.message, "");
    } else {
      EXPECT_NE(got.message.find(c.message), std::string::npos) << got.message;
    }
  }
}

// Whatever a tab shows after a refresh goes back unchanged by its Send: the ends of every
// field's range, as the drive pads or extends them.
TEST(Dsp402Params, WhatAFieldShowsIsWhatItSends) {
  for (const ParamTab& tab : ParamTabs()) {
    for (const ParamField& field : tab.fields) {
      SCOPED_TRACE(field.field);
      const NumberField number = ParamNumberField(field);
      EXPECT_FALSE(number.name.empty());
      EXPECT_TRUE(field.bits == 8 || field.bits == 16 || field.bits == 32);
      for (const int64_t end : {number.lowest(), number.highest(), int64_t{0}}) {
        const auto sent = static_cast<uint32_t>(end);
        const uint32_t mask = field.bits == 32 ? 0xFFFFFFFFu : (1u << field.bits) - 1;
        for (const uint32_t read : {sent, sent & mask}) {
          const QString shown = FormatParam(field, read);
          EXPECT_EQ(ParseParam(field, shown).value, sent) << shown.toStdString();
        }
      }
    }
  }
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

// A value for an entry of the dictionary: the range of the entry's type where the window knows
// it, any 32-bit pattern otherwise.
TEST(ObjectAddressText, ValuesFitTheEntrysType) {
  const struct {
    ObjectAddress entry;
    const char* text;
    std::optional<uint32_t> value;
    const char* message;
  } cases[] = {
      {{0x2000, 0}, "1234", 1234u, ""},
      {{0x2000, 0}, "-1", 0xFFFFFFFFu, ""},
      {{0x2000, 0}, "-2147483648", 0x80000000u, ""},
      {{0x2000, 0}, "4294967295", 0xFFFFFFFFu, ""},
      {{0x2000, 0}, "FFFFH", 0xFFFFu, ""},
      {{0x2000, 0}, "0x10", 0x10u, ""},
      {{0x2000, 0}, "4294967296", std::nullopt, "Object 2000h.0: 4294967296"},
      {{0x2000, 0}, "-2147483649", std::nullopt, "Object 2000h.0"},
      {{0x2000, 0}, "12x", std::nullopt, "\"12x\" is not a valid number!"},
      {{0x2000, 0}, "", std::nullopt, "is not a valid number!"},
      {{0x2000, 0}, "100000000H", std::nullopt, "Object 2000h.0"},
      // Target Position is a signed 32-bit entry: no value above 2147483647.
      {{0x607A, 0}, "4294967295", std::nullopt, "Target Position (607Ah.0): 4294967295"},
      {{0x607A, 0}, "-2", 0xFFFFFFFEu, ""},
      {{0x6081, 0}, "4294967295", 0xFFFFFFFFu, ""},
      {{0x6081, 0}, "-1", std::nullopt, "Profile Velocity (6081h.0)"},
      {{0x6060, 0}, "-127", 0xFFFFFF81u, ""},
      {{0x6060, 0}, "300", std::nullopt, "Modes of Operation (6060h.0): 300"},
      {{0x6040, 0}, "FH", 0xFu, ""},
      {{0x6040, 0}, "4294967296", std::nullopt, "Control Word (6040h.0)"},
      {{0x606A, 0}, "FFFFH", 0xFFFFFFFFu, ""},  // -1, "No Encoder"
      {{0x6099, 2}, "-5", std::nullopt, "Homing Speed Search for Zero (6099h.2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FormatObjectAddress(c.entry) + " \"" + c.text + "\"");
    const EntryValue got = ParseEntryValue(c.text, ProfileEntryField(c.entry));
    EXPECT_EQ(got.value, c.value);
    if (c.value) {
      EXPECT_EQ(got.message, "");
    } else {
      EXPECT_NE(got.message.find(c.message), std::string::npos) << got.message;
    }
  }
}

}  // namespace
}  // namespace tessar
