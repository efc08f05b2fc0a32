// The drive profile as the DSP402 window shows it, without widgets: the decoding of the status
// word into the drive's state, the state transitions applied to a control word, the captions
// that depend on the mode of operation, the items of the window's drop-downs, the objects of
// its parameter tabs, and the reads and writes of those objects through the indexed access.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "motion/IndexedObject.h"
#include "objects/TypedNumber.h"

namespace tessar {

// ---- states ----

inline constexpr int kStateCount = 9;
// 0 "Start" ... 8 "Fault", from a status word.
int DecodeDriveState(uint16_t statusWord);
// The name shown in the "State:" field, and the text of the state's box in the diagram.
const char* DriveStateName(int state);
const char* DriveStateBoxText(int state);

// ---- control and status word ----

extern const char* const kControlBitNames[16];
extern const char* const kStatusBitNames[16];
QString ControlWordCaption(uint16_t word);
QString StatusWordCaption(uint16_t word);

struct Transition {
  const char* name;
  uint16_t set;    // bits set in the low byte
  uint16_t clear;  // bits cleared in the low byte
};
extern const std::vector<Transition> kTransitions;
// The control word after `transition`: only the bits that its row names change.
uint16_t ApplyTransition(const Transition& transition, uint16_t controlWord);

// ---- modes of operation ----

struct ModeCaptions {
  const char* suffix;
  const char* control[3];  // control bits 4, 5, 6
  const char* status[3];   // status bits 10, 12, 13
};
// From the 6061h value taken as a signed 8-bit number.
const ModeCaptions& CaptionsForMode(int8_t mode);
// The MOPD text: the value as two hex digits and the mode's suffix ("81 - rt").
QString ModeDisplayText(uint32_t value6061);

// Drop-down items and the value each stands for.
struct ComboItem {
  const char* text;
  int value;
};
extern const std::vector<ComboItem> kModeItems;             // MOP, 6060h
extern const std::vector<ComboItem> kQuickStopItems;        // QSOC, 605Ah
extern const std::vector<ComboItem> kSensorSelectionItems;  // SSC, 606Ah
// The item that stands for `value`, -1 for none.
int ItemForValue(const std::vector<ComboItem>& items, int value);
// The SSC item for a 606Ah value: a 16-bit entry, whether the drive pads it with zeros or
// extends its sign, compared as a signed 16-bit number.
int SensorSelectionItem(uint32_t value606A);
// The value of the item at `index` (the number its text starts with); nothing without a
// selection.
std::optional<int32_t> SelectedValue(const std::vector<ComboItem>& items, int index);

// ---- parameter tabs ----

struct ParamField {
  const char* field;  // the line edit's object name
  const char* label;  // as the window shows it; a pair of fields shares one
  uint16_t index;
  uint8_t subindex;
  int hexDigits;  // 0: decimal
  bool written;
  // The entry's type in the drive profile: its width in bits and its sign.
  int bits;
  FieldSign sign;
  const char* part = nullptr;  // which field of a pair ("motor revolutions")
};
struct ParamTab {
  const char* title;
  const char* key;  // names the tab's buttons: "Refresh_" + key, "Send_" + key
  std::vector<ParamField> fields;
  bool refreshAfterSend;
};
// In the window's tab order after "Control / Status".
const std::vector<ParamTab>& ParamTabs();
const ParamTab* FindParamTab(const char* key);

// The field as a number: "Target Velocity (60FFh.0)", its width and its sign.
NumberField ParamNumberField(const ParamField& field);
// The entry's value as the field shows it: in hexadecimal with the field's digits, or in
// decimal as the entry's type reads its low bits (a 16-bit signed entry 0xFFFF is -1, whether
// the drive pads it with zeros or extends its sign).
QString FormatParam(const ParamField& field, uint32_t value);
// The value to write for the field's text: the whole text, a number within the entry's type;
// a hexadecimal field reads hexadecimal digits without a mark too ("ff"). Or the message.
EntryValue ParseParam(const ParamField& field, const QString& text);

// The type of a profile entry that the window knows (its parameters, control and status word,
// modes, option codes), any 32-bit value for any other entry.
NumberField ProfileEntryField(ObjectAddress address);

// ---- reads and writes ----

// What "&Refresh" of "Control / Status" reads, in this order.
inline constexpr ObjectAddress kControlStatusReads[] = {
    {0x6060, 0}, {0x6040, 0}, {0x605A, 0}, {0x606A, 0},
    {0x6061, 0}, {0x6041, 0}, {0x6064, 0}, {0x606C, 0},
};

class Dsp402Objects {
 public:
  Dsp402Objects(IndexedObjectAccess& access, const LinkState& link)
      : access_(access), link_(link) {}

  // Reads `objects` in order, handing each value to `show` as it comes; 0, or 1 at the first
  // failure (the values before it were shown).
  int readAll(const std::vector<ObjectAddress>& objects,
              const std::function<void(size_t, uint32_t)>& show);
  // Writes in order; 0, or 1 at the first failure (the ones before it stay written).
  int writeAll(const std::vector<std::pair<ObjectAddress, uint32_t>>& values);
  int read(ObjectAddress object, uint32_t& value);
  int write(ObjectAddress object, uint32_t value);

 private:
  IndexedObjectAccess& access_;
  const LinkState& link_;
};

}  // namespace tessar
