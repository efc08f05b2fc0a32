/*
 * Supports the DS402 drive-profile window. It decodes a status word into one of nine states, named
 * by two parallel tables, and applies control-word transitions as clear and set masks. It also
 * gives per-mode captions for the mode-specific bits, combo items with lookups both ways, and the
 * parameter tabs, whose entries are formatted and parsed by their width and sign. Dsp402Objects
 * reads and writes indexed objects through access_, taking the node from link_. A read's value
 * comes back through link_.IndexedObjectValue, so it must be taken before the next read overwrites
 * it.
 */
#include "motion/Dsp402.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "comm/LinkState.h"

namespace tessar {

// ---- states ----

int DecodeDriveState(uint16_t s) {
  // q means bit 5 is set and bit 6 is clear; bit6 on its own is the Switch On Disabled bit.
  const bool q = (s & 0x60) == 0x20;
  const bool bit6 = (s & 0x40) != 0;
  // The result indexes kStateNames. For example, 0x0040 gives 2 (Switch On Disabled), 0x0021 gives
  // 3, 0x0023 gives 4, 0x0237 gives 5 (Operation Enable), 0x0017 gives 6 (Quick Stop Active),
  // 0x000F gives 7, 0x0008 gives 8 (Fault), and 0x0000 gives 1. Any other pattern gives 0 (Start).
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

// Indexed by DecodeDriveState's number, so this order must match its cases and kStateBoxes.
const char* const kStateNames[kStateCount] = {
    "Start",       "Not Ready to Switch On", "Switch On Disabled", "Ready to Switch On",
    "Switched On", "Operation Enable",       "Quick Stop Active",  "Fault Reaction Active",
    "Fault",
};
// Holds the same states in the same order, in the state box's own wording.
const char* const kStateBoxes[kStateCount] = {
    "Start",       "Not ready to Switch On", "Switch On Disabled", "Ready to Switch On",
    "Switched On", "Operation Enable",       "Quick Stop Active",  "Fault Reaction Active",
    "Fault",
};

}  // namespace

// An out-of-range state shows as "Start", the same as state 0.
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
// Indexed by bit number, starting at bit 0, as in kControlBitNames.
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

// For example, 0x000F gives "6040h.0 - Control Word (000FH)".
QString ControlWordCaption(uint16_t word) {
  return QString::asprintf("6040h.0 - Control Word (%04XH)", word);
}

QString StatusWordCaption(uint16_t word) {
  return QString::asprintf("6041h.0 - Status Word (%04XH)", word);
}

// Each row gives the bits a transition sets and the bits it clears in the control word;
// ApplyTransition combines them with the current word.
const std::vector<Transition> kTransitions = {
    {"Shutdown (2,6,8)", 0x06, 0x81},
    {"Switch On (3)", 0x07, 0x80},
    {"Disable Voltage (7,9,10,12)", 0x00, 0x82},
    {"Quick Stop (7,9,10,11)", 0x02, 0x84},
    {"Disable Operation (5)", 0x07, 0x88},
    {"Enable Operation (4,16)", 0x0F, 0x80},
    {"Fault Reset (15)", 0x80, 0x00},
};

// Clearing comes before setting, so a bit named in both ends up set. Bits named in neither, such
// as the manufacturer bits, keep their current value.
uint16_t ApplyTransition(const Transition& transition, uint16_t controlWord) {
  return static_cast<uint16_t>((controlWord & ~transition.clear) | transition.set);
}

// ---- modes of operation ----

namespace {

// The suffix is what ModeDisplayText appends. The first three captions replace the control word's
// O1..O3 (bits 4..6), and the other three replace the status word's Target Reached, O1 and O2
// (bits 10, 12 and 13), as in the bit-name tables.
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

// The mode is an int8_t, so case -127 is the byte 0x81.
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

// Only the low byte counts. For example, 0x81 shows as "81 - rt", and 0x01 as "01 - pp".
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

// Returns the first item whose value matches, or -1 if none does.
int ItemForValue(const std::vector<ComboItem>& items, int value) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].value == value) return static_cast<int>(i);
  }
  return -1;
}

// The low 16 bits are read as signed. For example, 0xFFFE gives -2, which is item 2, and a value
// not listed gives -1.
int SensorSelectionItem(uint32_t value606A) {
  return ItemForValue(kSensorSelectionItems, static_cast<int16_t>(value606A & 0xFFFF));
}

// An index outside the list, such as a drop-down's -1 when nothing is selected, gives nothing.
std::optional<int32_t> SelectedValue(const std::vector<ComboItem>& items, int index) {
  if (index < 0 || index >= static_cast<int>(items.size())) return std::nullopt;
  return items[static_cast<size_t>(index)].value;
}

// ---- parameter tabs ----

namespace {

// Short names used only to keep the table rows below compact.
constexpr FieldSign S = FieldSign::Signed;
constexpr FieldSign U = FieldSign::Unsigned;

}  // namespace

// Each entry with its type in the drive profile (width in bits, sign).
const std::vector<ParamTab>& ParamTabs() {
  // A function-local static, built once on first use, so FindParamTab's pointers stay valid for as
  // long as the program runs. One object can appear in several tabs (0x6083, 0x6085 and 0x606C
  // do), and ProfileEntryField uses the first one it finds. Subindexes split a single index into
  // separate fields, as with 0x6099's subindexes 1 and 2.
  static const std::vector<ParamTab> tabs = {
      {"Settings",
       "Settings",
       {{"DS402_WORKING_SETTINGS", "DS402 Working Settings:", 0x2084, 0, 4, true, 16, U}},
       true},
      {"Homing Mode",
       "Homing",
       {
           {"Edit6", "Home Offset:", 0x607C, 0, 0, true, 32, S},
           {"Edit7", "Homing Method:", 0x6098, 0, 0, true, 8, S},
           {"Edit8", "Homing Speed Search for Switch:", 0x6099, 1, 0, true, 32, U},
           {"Edit1", "Homing Speed Search for Zero:", 0x6099, 2, 0, true, 32, U},
           {"Edit9", "Home Acceleration:", 0x609A, 0, 0, true, 32, U},
           {"Edit11", "Preset Homing Position:", 0x2080, 0, 0, true, 32, S},
           {"Edit61", "Homing Input Settings", 0x2081, 0, 8, true, 32, U},
           {"Edit91", "Digital Inputs", 0x60FD, 0, 8, false, 32, U},
       },
       true},
      {"Profile Position Mode / CSP",
       "Position",
       {
           {"Edit5", "Target Position:", 0x607A, 0, 0, true, 32, S},
           {"Edit23", "Position Actual Value:", 0x6064, 0, 0, false, 32, S},
           {"Edit62", "Position Actual Internal Value:", 0x6063, 0, 0, false, 32, S},
           {"Edit10", "Position Demand Value:", 0x6062, 0, 0, false, 32, S},
           {"Edit41", "Velocity Actual Value:", 0x606C, 0, 0, false, 32, S},
           {"Edit65", "Following Error Actual Value:", 0x60F4, 0, 0, false, 32, S},
           {"Edit18", "Position Window:", 0x6067, 0, 0, true, 32, U},
           {"Edit19", "Position Window Time:", 0x6068, 0, 0, true, 16, U},
           {"Edit20", "Profile Velocity:", 0x6081, 0, 0, true, 32, U},
           {"Edit21", "Profile Acceleration:", 0x6083, 0, 0, true, 32, U},
           {"Edit22", "Profile Deceleration:", 0x6084, 0, 0, true, 32, U},
           {"Edit2", "Following Error Window:", 0x6065, 0, 0, true, 32, U},
           {"Edit29", "Following Error Timeout:", 0x6066, 0, 0, true, 16, U},
           {"Edit63", "Quick Stop Deceleration:", 0x6085, 0, 0, true, 32, U},
           {"Edit64", "Motion Profile Type:", 0x6086, 0, 0, true, 16, S},
           {"Edit66", "Min Profile Velocity:", 0x2010, 0, 0, true, 32, U},
       },
       true},
      {"Profile Velocity Mode / CSV",
       "ProfileVelocity",
       {
           {"Edit34", "Target Velocity:", 0x60FF, 0, 0, true, 32, S},
           {"Edit36", "Velocity Actual Value:", 0x606C, 0, 0, false, 32, S},
           {"Edit35", "Velocity Demand Value:", 0x606B, 0, 0, false, 32, S},
           {"Edit37", "Profile Acceleration:", 0x6083, 0, 0, true, 32, U},
           {"Edit38", "Profile Deceleration:", 0x6084, 0, 0, true, 32, U},
           {"Edit39", "Quick Stop Deceleration:", 0x6085, 0, 0, true, 32, U},
           {"Edit40", "Velocity Window:", 0x606D, 0, 0, true, 16, U},
           {"Edit42", "Velocity Window Time:", 0x606E, 0, 0, true, 16, U},
       },
       false},
      {"Velocity Mode",
       "Velocity",
       {
           {"Edit77", "Target Velocity:", 0x6042, 0, 0, true, 16, S},
           {"Edit76", "Velocity Demand:", 0x6043, 0, 0, false, 16, S},
           {"Edit67", "Control Effort:", 0x6044, 0, 0, false, 16, S},
           {"Edit75", "Velocity Min Amount:", 0x6046, 1, 0, true, 32, U},
           {"Edit70", "Velocity Max Amount:", 0x6046, 2, 0, true, 32, U},
           {"Edit74", "Velocity Acceleration Delta Speed: ", 0x6048, 1, 0, true, 32, U},
           {"Edit73", "Velocity Acceleration Delta time ", 0x6048, 2, 0, true, 16, U},
           {"Edit72", "Velocity Deceleration Delta Speed: ", 0x6049, 1, 0, true, 32, U},
           {"Edit71", "Velocity Deceleration Delta time ", 0x6049, 2, 0, true, 16, U},
           {"Edit69", "vl Dimension Factor Numerator:", 0x604C, 1, 0, true, 32, S},
           {"Edit68", "vl Dimension Factor Denominator:", 0x604C, 2, 0, true, 32, S},
       },
       false},
      {"Interpolated Mode",
       "Interpolated",
       {
           {"Edit31", "Interpolation Data Record:", 0x60C1, 1, 0, true, 32, S},
           {"Edit32", "Interpolation Time Period:", 0x60C2, 1, 0, true, 8, U},
           {"Edit33", "Interpolation Sync Definition:", 0x60C3, 2, 0, true, 8, U},
       },
       true},
      {"Factor Group",
       "Factor",
       {
           {"Edit52", "Position Encoder Resolution:", 0x608F, 1, 0, true, 32, U,
            "encoder increments"},
           {"Edit53", "Position Encoder Resolution:", 0x608F, 2, 0, true, 32, U,
            "motor revolutions"},
           {"Edit78", "Feed Constant Feed:", 0x6092, 1, 0, true, 32, U, "feed"},
           {"Edit79", "Feed Constant Feed:", 0x6092, 2, 0, true, 32, U, "shaft revolutions"},
           {"Edit80", "Gear Ratio:", 0x6091, 1, 0, true, 32, U, "motor revolutions"},
           {"Edit81", "Gear Ratio:", 0x6091, 2, 0, true, 32, U, "shaft revolutions"},
           {"Edit56", "Velocity Factor:", 0x2013, 1, 0, true, 32, U, "numerator"},
           {"Edit57", "Velocity Factor:", 0x2013, 2, 0, true, 32, U, "denominator"},
           {"Edit58", "Acceleration Factor:", 0x2013, 3, 0, true, 32, U, "numerator"},
           {"Edit59", "Acceleration Factor:", 0x2013, 4, 0, true, 32, U, "denominator"},
       },
       true},
      {"Touch Probes",
       "TouchProbes",
       {
           {"Edit12", "Touch probe function:", 0x60B8, 0, 4, true, 16, U},
           {"Edit13", "Touch probe status:", 0x60B9, 0, 4, false, 16, U},
           {"Edit14", "Touch probe 1 positive edge:", 0x60BA, 0, 0, false, 32, S},
           {"Edit15", "Touch probe 1 negative edge:", 0x60BB, 0, 0, false, 32, S},
           {"Edit16", "Touch probe 2 positive edge:", 0x60BC, 0, 0, false, 32, S},
           {"Edit17", "Touch probe 2 negative edge:", 0x60BD, 0, 0, false, 32, S},
           {"Edit54", "Touch probe 1 source:", 0x60D0, 1, 0, true, 8, S},
           {"Edit55", "Touch probe 2 source:", 0x60D0, 2, 0, true, 8, S},
           {"Edit60", "Touch probe 1 pos edge cnt:", 0x60D5, 0, 0, false, 16, U},
           {"Edit82", "Touch probe 1 neg edge cnt:", 0x60D6, 0, 0, false, 16, U},
           {"Edit83", "Touch probe 2 pos edge cnt:", 0x60D7, 0, 0, false, 16, U},
           {"Edit84", "Touch probe 2 neg edge cnt:", 0x60D8, 0, 0, false, 16, U},
           {"Edit85", "Touch probe 1 filter:", 0x2082, 0, 8, true, 32, U},
           {"Edit86", "Touch probe 2 filter:", 0x2083, 0, 8, true, 32, U},
       },
       true},
  };
  return tabs;
}

// Compares with strcmp, so key must not be null; returns nullptr when no tab matches.
const ParamTab* FindParamTab(const char* key) {
  for (const ParamTab& tab : ParamTabs()) {
    if (std::strcmp(tab.key, key) == 0) return &tab;
  }
  return nullptr;
}

namespace {

// The entries of "Control / Status" and the identity, beside the parameter tabs' ones.
struct ProfileEntry {
  ObjectAddress address;
  const char* name;
  int bits;
  FieldSign sign;
};
// Checked only after every tab field, so an address that is also in a tab takes the tab's label
// instead of the name here.
constexpr ProfileEntry kProfileEntries[] = {
    {{0x1000, 0}, "Device Type", 32, U},
    {{0x603F, 0}, "Error Code", 16, U},
    {{0x6040, 0}, "Control Word", 16, U},
    {{0x6041, 0}, "Status Word", 16, U},
    {{0x605A, 0}, "Quick Stop Option Code", 16, S},
    {{0x6060, 0}, "Modes of Operation", 8, S},
    {{0x6061, 0}, "Modes of Operation Display", 8, S},
    {{0x606A, 0}, "Sensor Selection Code", 16, S},
};

// The field's name carries both the readable name and the object's address, so a refusal message
// identifies the entry.
NumberField EntryField(const std::string& name, ObjectAddress address, int bits, FieldSign sign) {
  NumberField field;
  field.name = name + " (" + ObjectName(address) + ")";
  field.bits = bits;
  field.sign = sign;
  return field;
}

// The label without its colon and trailing blanks.
std::string LabelName(const char* label) {
  // Strips only the end. For example, "Velocity Acceleration Delta Speed: " becomes "Velocity
  // Acceleration Delta Speed", while a label with no colon stays as it is.
  std::string name(label);
  while (!name.empty() && (name.back() == ' ' || name.back() == ':'))
    name.pop_back();
  return name;
}

// The 32-bit case is handled on its own because shifting 1u by 32 is undefined. For example, 8
// bits gives 0xFF and 16 bits gives 0xFFFF.
uint32_t WidthMask(int bits) {
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// Text made only of blanks gives an empty string.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "0x" counts as a mark only with at least one more character after it, so "0x" alone is not
// marked. A trailing "h" or "H" always counts.
bool HexMarked(const std::string& text) {
  return !text.empty() &&
         (text.back() == 'h' || text.back() == 'H' ||
          (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')));
}

// Empty text is false, so a blank entry in a hexadecimal field is refused as not a number.
bool HexDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
}

}  // namespace

// For example, "Position Encoder Resolution:" with part "encoder increments" becomes "Position
// Encoder Resolution, encoder increments", which tells apart the two entries that share a label.
NumberField ParamNumberField(const ParamField& field) {
  std::string name = LabelName(field.label);
  if (field.part != nullptr) name += std::string(", ") + field.part;
  return EntryField(name, {field.index, field.subindex}, field.bits, field.sign);
}

QString FormatParam(const ParamField& field, uint32_t value) {
  // Bits above the entry's width are dropped before any formatting.
  const uint32_t bits = value & WidthMask(field.bits);
  // A hexadecimal field shows upper-case digits, zero-padded to its count and without a mark. For
  // example, a count of 4 and 0x1F show "001F".
  if (field.hexDigits > 0) return QString::asprintf("%0*X", field.hexDigits, bits);
  if (field.sign == FieldSign::Unsigned) return QString::number(bits);
  if (field.bits >= 32) return QString::number(static_cast<int32_t>(bits));
  // The low bits as a signed number of the entry's width.
  const uint32_t sign = 1u << (field.bits - 1);
  return QString::number(static_cast<int32_t>(bits ^ sign) - static_cast<int32_t>(sign));
}

EntryValue ParseParam(const ParamField& field, const QString& text) {
  const NumberField number = ParamNumberField(field);
  const std::string typed = Trimmed(text.toStdString());
  // Decimal fields, and text already marked as hexadecimal, go straight to the general parser.
  if (field.hexDigits == 0 || HexMarked(typed)) return ParseEntryValue(typed, number);
  // A hexadecimal field shows its digits without a mark, and takes them back so; the message
  // names what was typed.
  if (!HexDigits(typed)) return {std::nullopt, NotANumberMessage(typed)};
  // Bare digits in a hexadecimal field are parsed as hexadecimal by appending the "H" mark.
  EntryValue value = ParseEntryValue(typed + "H", number);
  // Any refusal of the digits is reported as out of range, with a message naming the text as
  // typed, without the added "H".
  if (!value)
    value.message = OutOfRangeMessage(typed, number.name, number.lowest(), number.highest());
  return value;
}

// Looks in the tab fields first, then the control, status and identity entries, then falls back to
// a raw field for the address alone.
NumberField ProfileEntryField(ObjectAddress address) {
  for (const ParamTab& tab : ParamTabs()) {
    for (const ParamField& field : tab.fields) {
      if (field.index == address.index && field.subindex == address.subindex)
        return ParamNumberField(field);
    }
  }
  for (const ProfileEntry& entry : kProfileEntries) {
    if (entry.address.index == address.index && entry.address.subindex == address.subindex)
      return EntryField(entry.name, address, entry.bits, entry.sign);
  }
  return RawEntryField(address);
}

// ---- reads and writes ----

int Dsp402Objects::read(ObjectAddress object, uint32_t& value) {
  // The node comes from the link state, and the value is copied out of link_ at once, before
  // another indexed read can replace it. On failure, value is left unchanged.
  if (access_.ReadIndexedObject(link_.NodeId, object.index, object.subindex) != 0) return 1;
  value = static_cast<uint32_t>(link_.IndexedObjectValue);
  return 0;
}

int Dsp402Objects::write(ObjectAddress object, uint32_t value) {
  return access_.WriteIndexedObject(link_.NodeId, object.index, object.subindex, value);
}

int Dsp402Objects::readAll(const std::vector<ObjectAddress>& objects,
                           const std::function<void(size_t, uint32_t)>& show) {
  // show runs after each successful read, in list order. A failure stops the loop, and values
  // shown before it stay on screen.
  for (size_t i = 0; i < objects.size(); ++i) {
    uint32_t value = 0;
    if (read(objects[i], value) != 0) return 1;
    show(i, value);
  }
  return 0;
}

// Writes go in order, and the first failure stops the rest; writes that already succeeded stay on
// the drive.
int Dsp402Objects::writeAll(const std::vector<std::pair<ObjectAddress, uint32_t>>& values) {
  for (const auto& [object, value] : values) {
    if (write(object, value) != 0) return 1;
  }
  return 0;
}

}  // namespace tessar
