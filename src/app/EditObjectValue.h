// The "Update Value" input box of an edit box that shows a drive register.
#pragma once

class QLineEdit;

namespace tessar {

class AppState;

// Asks for the register's new value with the box's text as default: an unchanged (or
// cancelled) answer writes nothing. Otherwise the whole answer must be a number that the
// register holds (decimal, or hexadecimal ending in H or after 0x; one register -32768..65535,
// two a signed 32-bit value); anything else is refused with a message naming the box, and
// nothing is written. The value goes to the drive at the current node and is shown in the
// box. 0 when nothing failed, 1 when the answer was refused or the write failed (either has
// been reported).
int EditObjectValue(AppState& app, QLineEdit& box, int reg, int words);

}  // namespace tessar
