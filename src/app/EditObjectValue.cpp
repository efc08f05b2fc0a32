#include "app/EditObjectValue.h"

#include <QLineEdit>
#include <cstdio>

#include "app/AppState.h"
#include "objects/FieldRefusal.h"
#include "objects/TypedNumber.h"

namespace tessar {

namespace {

// What the messages call the register: its object in the current table, else its address.
std::string RegisterName(const ObjectModel& objects, int reg) {
  const int index = objects.FindObject(reg);
  if (index >= 0) return objects.ObjectDisplayName(index);
  char text[24];
  std::snprintf(text, sizeof text, "Register %04XH", static_cast<unsigned>(reg) & 0xFFFF);
  return text;
}

}  // namespace

int EditObjectValue(AppState& app, QLineEdit& box, int reg, int words) {
  const QString current = box.text();
  const QString answer =
      app.prompter().inputText("Update Value", "Insert Item New Value", current).value_or(current);
  if (answer == current || answer.trimmed().isEmpty()) return 0;

  // One register is written as its 16 bits, whichever way the number reads them; two
  // registers hold a signed 32-bit value.
  const std::string name = RegisterName(app.objects, reg);
  const TypedNumber typed = ParseTypedNumber(
      answer.toStdString(),
      RegisterField(name, words, words == 1 ? FieldSign::Either : FieldSign::Signed));
  if (!typed) {
    app.prompter().message("System Message",
                           QString::fromStdString(FieldRefusal(name, typed.message)),
                           PromptIcon::Error);
    return 1;
  }
  int failed;
  if (words == 1) {
    const uint16_t word = static_cast<uint16_t>(*typed);
    failed = app.master.WriteNWords(app.link.NodeId, reg, 1, &word);
  } else {
    const uint32_t longValue = static_cast<uint32_t>(*typed);
    failed = app.master.WriteNWords(app.link.NodeId, reg, 2, &longValue);
  }
  if (failed != 0) {
    app.prompter().message("System Message", "Unable to write data!", PromptIcon::Error);
    return 1;
  }
  box.setText(QString::number(*typed));
  return 0;
}

}  // namespace tessar
