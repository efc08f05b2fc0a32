#include "motion/Dsp402.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "comm/LinkState.h"

namespace tessar {

// ---- states ----

int DecodeDriveState(uint16_t s) {
  const bool q = (s & 0x60) == 0x20;
  const bool bit6 = (s & 0x40) != 0;
  switch (s & 0x0F) {
    case 0:
      return bit6 ? 2 : 1;
    case 1:
      return q ? 3 : 0;
    case 3:
      return q ? 4 : 0;
    case 7:
      return q ? 5 : (s & 0x60) == 0 ? 6 : 0;
    case 8:
      return bit6 ? 0 : 8;
    case 15:
      return bit6 ? 0 : 7;
    default:
      return 0;
  }
}

namespace {

const char* const kStateNames[kStateCount] = {
    "Start",       "Not Ready to Switch On", "Switch On Disabled", "Ready to Switch On",
    "Switched On", "Operation Enable",       "Quick Stop Active",  "Fault Reaction Active",
    "Fault",
};
const char* const kStateBoxes[kStateCount] = {
    "Start",       "Not ready to Switch On", "Switch On Disabled", "Ready to Switch On",
    "Switched On", "Operation Enable",       "Quick Stop Active",  "Fault Reaction Active",
    "Fault",
};

}  // namespace

const char* DriveStateName(int state) {
  return state >= 0 && state < kStateCount ? kStateNames[state] : kStateNames[0];
}

const char* DriveStateBoxText(int state) {
  return state >= 0 && state < kStateCount ? kStateBoxes[state] : kStateBoxes[0];
}

// ---- control and status word ----

const char* const kControlBitNames[16] = {
    "Switch On", "Enable Voltage", "Quick Stop", "Enable Operation", "O1",         "O2",
    "O3",        "Fault Reset",    "Halt",       "Reserved 0",       "Reserved 1", "Manuf 0",
    "Manuf 1",   "Manuf 2",        "Manuf 3",    "Manuf 4",
};
const char* const kStatusBitNames[16] = {
    "Ready to Switch On",
    "Switched On",
    "Operation Enabled",
    "Fault",
    "Voltage Enabled",
    "Quick Stop",
    "Switch On Disabled",
    "Reserved 0",
    "Reserved 1",
    "Remote",
    "Target Reached",
    "Internal Limit Active",
    "O1",
    "O2",
    "Manuf 0",
    "Manuf 1",
};

QString ControlWordCaption(uint16_t word) {
  return QString::asprintf("6040h.0 - Control Word (%04XH)", word);
}

QString StatusWordCaption(uint16_t word) {
  return QString::asprintf("6041h.0 - Status Word (%04XH)", word);
}

const std::vector<Transition> kTransitions = {
    {"Shutdown (2,6,8)", 0x06, 0x81},
    {"Switch On (3)", 0x07, 0x80},
    {"Disable Voltage (7,9,10,12)", 0x00, 0x82},
    {"Quick Stop (7,9,10,11)", 0x02, 0x84},
    {"Disable Operation (5)", 0x07, 0x88},
    {"Enable Operation (4,16)", 0x0F, 0x80},
    {"Fault Reset (15)", 0x80, 0x00},
};

uint16_t ApplyTransition(const Transition& transition, uint16_t controlWord) {
  return static_cast<uint16_t>((controlWord & ~transition.clear) | transition.set);
}

// ---- modes of operation ----

namespace {

const ModeCaptions kPp{" - pp",
                       {"New set point (1)", "Change set immediately (1)", "Abs (0) / Rel (1)"},
                       {"Target Reached", "Set point acknowledge", "Following Error"}};
const ModeCaptions kVl{
    " - vl", {"Enable ramp", "Unlock ramp", "Reference ramp"}, {"Target Reached", "O1", "O2"}};
const ModeCaptions kPv{
    " - pv", {"O1", "O2", "O3"}, {"Target Reached", "Speed", "Max slippage error"}};
const ModeCaptions kHm{" - hm",
                       {"Homing Start (1)", "O2", "O3"},
                       {"Target Reached", "Homing attained", "Following error"}};
const ModeCaptions kIp{
    " - ip", {"Enable ip mode (1)", "O2", "O3"}, {"Target Reached", "Ip mode active", "O2"}};
const ModeCaptions kCsp{
    " - csp", {"O1", "O2", "O3"}, {"Reserved", "Drive Follows", "Following Error"}};
const ModeCaptions kCsv{" - csv", {"O1", "O2", "O3"}, {"Reserved", "Drive Follows", "O2"}};
const ModeCaptions kRt{" - rt", {"O1", "O2", "O3"}, {"Target Reached", "O1", "O2"}};
const ModeCaptions kOther{" - ??", {"O1", "O2", "O3"}, {"Target Reached", "O1", "O2"}};

}  // namespace

const ModeCaptions& CaptionsForMode(int8_t mode) {
  switch (mode) {
    case 1:
      return kPp;
    case 2:
      return kVl;
    case 3:
      return kPv;
    case 6:
      return kHm;
    case 7:
      return kIp;
    case 8:
      return kCsp;
    case 9:
      return kCsv;
    case -127:
      return kRt;
    default:
      return kOther;
  }
}

QString ModeDisplayText(uint32_t value6061) {
  const auto mode = static_cast<int8_t>(value6061 & 0xFF);
  return QString::asprintf("%02X", static_cast<unsigned>(value6061 & 0xFF)) +
         CaptionsForMode(mode).suffix;
}

const std::vector<ComboItem> kModeItems = {
    {"01 - Profile Position Mode", 1},
    {"02 - Velocity Mode", 2},
    {"03 - Profile Velocity Mode", 3},
    {"06 - Homing Mode", 6},
    {"07 - Interpolated Pos. Mode", 7},
    {"08 - CSP", 8},
    {"09 - CSV", 9},
};
const std::vector<ComboItem> kQuickStopItems = {
    {"0 - Disable drive function", 0},
    {"2 - Slow down QSR&Disable", 2},
    {"6 - Slow down QSR&Stay", 6},
};
const std::vector<ComboItem> kSensorSelectionItems = {
    {"0  - Encoder Used (#0)", 0},
    {"-1 - No Encoder", -1},
    {"-2 - Encoder Used (#1)", -2},
    {"-3 - Encoder Used (Biss)", -3},
};

int ItemForValue(const std::vector<ComboItem>& items, int value) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].value == value) return static_cast<int>(i);
  }
  return -1;
}

int SensorSelectionItem(uint32_t value606A) {
  return ItemForValue(kSensorSelectionItems, static_cast<int16_t>(value606A & 0xFFFF));
}

namespace {

// The leading number of `text` in `base`, as scanf reads it: blanks, a sign, digits.
std::optional<int64_t> leading(const QString& text, int base) {
  const QByteArray bytes = text.toLatin1();
  const char* begin = bytes.constData();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, base);
  if (end == begin || errno == ERANGE) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int32_t> LeadingNumber(const QString& text) {
  const auto value = leading(text, 10);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*value);
}

// ---- parameter tabs ----

const std::vector<ParamTab>& ParamTabs() {
  static const std::vector<ParamTab> tabs = {
      {"Settings",
       "Settings",
       {{"DS402_WORKING_SETTINGS", "DS402 Working Settings:", 0x2084, 0, 4, true}},
       true},
      {"Homing Mode",
       "Homing",
       {
           {"Edit6", "Home Offset:", 0x607C, 0, 0, true},
           {"Edit7", "Homing Method:", 0x6098, 0, 0, true},
           {"Edit8", "Homing Speed Search for Switch:", 0x6099, 1, 0, true},
           {"Edit1", "Homing Speed Search for Zero:", 0x6099, 2, 0, true},
           {"Edit9", "Home Acceleration:", 0x609A, 0, 0, true},
           {"Edit11", "Preset Homing Position:", 0x2080, 0, 0, true},
           {"Edit61", "Homing Input Settings", 0x2081, 0, 8, true},
           {"Edit91", "Digital Inputs", 0x60FD, 0, 8, false},
       },
       true},
      {"Profile Position Mode / CSP",
       "Position",
       {
           {"Edit5", "Target Position:", 0x607A, 0, 0, true},
           {"Edit23", "Position Actual Value:", 0x6064, 0, 0, false},
           {"Edit62", "Position Actual Internal Value:", 0x6063, 0, 0, false},
           {"Edit10", "Position Demand Value:", 0x6062, 0, 0, false},
           {"Edit41", "Velocity Actual Value:", 0x606C, 0, 0, false},
           {"Edit65", "Following Error Actual Value:", 0x60F4, 0, 0, false},
           {"Edit18", "Position Window:", 0x6067, 0, 0, true},
           {"Edit19", "Position Window Time:", 0x6068, 0, 0, true},
           {"Edit20", "Profile Velocity:", 0x6081, 0, 0, true},
           {"Edit21", "Profile Acceleration:", 0x6083, 0, 0, true},
           {"Edit22", "Profile Deceleration:", 0x6084, 0, 0, true},
           {"Edit2", "Following Error Window:", 0x6065, 0, 0, true},
           {"Edit29", "Following Error Timeout:", 0x6066, 0, 0, true},
           {"Edit63", "Quick Stop Deceleration:", 0x6085, 0, 0, true},
           {"Edit64", "Motion Profile Type:", 0x6086, 0, 0, true},
           {"Edit66", "Min Profile Velocity:", 0x2010, 0, 0, true},
       },
       true},
      {"Profile Velocity Mode / CSV",
       "ProfileVelocity",
       {
           {"Edit34", "Target Velocity:", 0x60FF, 0, 0, true},
           {"Edit36", "Velocity Actual Value:", 0x606C, 0, 0, false},
           {"Edit35", "Velocity Demand Value:", 0x606B, 0, 0, false},
           {"Edit37", "Profile Acceleration:", 0x6083, 0, 0, true},
           {"Edit38", "Profile Deceleration:", 0x6084, 0, 0, true},
           {"Edit39", "Quick Stop Deceleration:", 0x6085, 0, 0, true},
           {"Edit40", "Velocity Window:", 0x606D, 0, 0, true},
           {"Edit42", "Velocity Window Time:", 0x606E, 0, 0, true},
       },
       false},
      {"Velocity Mode",
       "Velocity",
       {
           {"Edit77", "Target Velocity:", 0x6042, 0, 0, true},
           {"Edit76", "Velocity Demand:", 0x6043, 0, 0, false},
           {"Edit67", "Control Effort:", 0x6044, 0, 0, false},
           {"Edit75", "Velocity Min Amount:", 0x6046, 1, 0, true},
           {"Edit70", "Velocity Max Amount:", 0x6046, 2, 0, true},
           {"Edit74", "Velocity Acceleration Delta Speed: ", 0x6048, 1, 0, true},
           {"Edit73", "Velocity Acceleration Delta time ", 0x6048, 2, 0, true},
           {"Edit72", "Velocity Deceleration Delta Speed: ", 0x6049, 1, 0, true},
           {"Edit71", "Velocity Deceleration Delta time ", 0x6049, 2, 0, true},
           {"Edit69", "vl Dimension Factor Numerator:", 0x604C, 1, 0, true},
           {"Edit68", "vl Dimension Factor Denominator:", 0x604C, 2, 0, true},
       },
       false},
      {"Interpolated Mode",
       "Interpolated",
       {
           {"Edit31", "Interpolation Data Record:", 0x60C1, 1, 0, true},
           {"Edit32", "Interpolation Time Period:", 0x60C2, 1, 0, true},
           {"Edit33", "Interpolation Sync Definition:", 0x60C3, 2, 0, true},
       },
       true},
      {"Factor Group",
       "Factor",
       {
           {"Edit52", "Position Encoder Resolution:", 0x608F, 1, 0, true},
           {"Edit53", "", 0x608F, 2, 0, true},
           {"Edit78", "Feed Constant Feed:", 0x6092, 1, 0, true},
           {"Edit79", "", 0x6092, 2, 0, true},
           {"Edit80", "Gear Ratio:", 0x6091, 1, 0, true},
           {"Edit81", "", 0x6091, 2, 0, true},
           {"Edit56", "Velocity Factor:", 0x2013, 1, 0, true},
           {"Edit57", "", 0x2013, 2, 0, true},
           {"Edit58", "Acceleration Factor:", 0x2013, 3, 0, true},
           {"Edit59", "", 0x2013, 4, 0, true},
       },
       true},
      {"Touch Probes",
       "TouchProbes",
       {
           {"Edit12", "Touch probe function:", 0x60B8, 0, 4, true},
           {"Edit13", "Touch probe status:", 0x60B9, 0, 4, false},
           {"Edit14", "Touch probe 1 positive edge:", 0x60BA, 0, 0, false},
           {"Edit15", "Touch probe 1 negative edge:", 0x60BB, 0, 0, false},
           {"Edit16", "Touch probe 2 positive edge:", 0x60BC, 0, 0, false},
           {"Edit17", "Touch probe 2 negative edge:", 0x60BD, 0, 0, false},
           {"Edit54", "Touch probe 1 source:", 0x60D0, 1, 0, true},
           {"Edit55", "Touch probe 2 source:", 0x60D0, 2, 0, true},
           {"Edit60", "Touch probe 1 pos edge cnt:", 0x60D5, 0, 0, false},
           {"Edit82", "Touch probe 1 neg edge cnt:", 0x60D6, 0, 0, false},
           {"Edit83", "Touch probe 2 pos edge cnt:", 0x60D7, 0, 0, false},
           {"Edit84", "Touch probe 2 neg edge cnt:", 0x60D8, 0, 0, false},
           {"Edit85", "Touch probe 1 filter:", 0x2082, 0, 8, true},
           {"Edit86", "Touch probe 2 filter:", 0x2083, 0, 8, true},
       },
       true},
  };
  return tabs;
}

const ParamTab* FindParamTab(const char* key) {
  for (const ParamTab& tab : ParamTabs()) {
    if (std::strcmp(tab.key, key) == 0) return &tab;
  }
  return nullptr;
}

QString FormatParam(const ParamField& field, uint32_t value) {
  if (field.hexDigits == 4) return QString::asprintf("%04X", value);
  if (field.hexDigits == 8) return QString::asprintf("%08X", value);
  return QString::number(static_cast<int32_t>(value));
}

std::optional<uint32_t> ParseParam(const ParamField& field, const QString& text) {
  const auto value = leading(text, field.hexDigits > 0 ? 16 : 10);
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// ---- reads and writes ----

int Dsp402Objects::read(ObjectAddress object, uint32_t& value) {
  if (access_.ReadIndexedObject(link_.NodeId, object.index, object.subindex) != 0) return 1;
  value = static_cast<uint32_t>(link_.IndexedObjectValue);
  return 0;
}

int Dsp402Objects::write(ObjectAddress object, uint32_t value) {
  return access_.WriteIndexedObject(link_.NodeId, object.index, object.subindex, value);
}

int Dsp402Objects::readAll(const std::vector<ObjectAddress>& objects,
                           const std::function<void(size_t, uint32_t)>& show) {
  for (size_t i = 0; i < objects.size(); ++i) {
    uint32_t value = 0;
    if (read(objects[i], value) != 0) return 1;
    show(i, value);
  }
  return 0;
}

int Dsp402Objects::writeAll(const std::vector<std::pair<ObjectAddress, uint32_t>>& values) {
  for (const auto& [object, value] : values) {
    if (write(object, value) != 0) return 1;
  }
  return 0;
}

}  // namespace tessar
