// The access codes of "Custom Window". They are kept only as salted PBKDF2-SHA256 hashes: in
// the program's settings file when a site has set its own, otherwise the built-in defaults.
// A typed code is checked against the hash; no code is ever stored or shown in the clear.
#pragma once

#include <QString>
#include <utility>

namespace tessar {

enum class AccessCode {
  Qx419,            // the QX419 device window
  Capping,          // the capping application window
  BootErase,        // erase the boot loader of the drive
  BootEraseModule,  // erase the boot loader of the communication module
  PlcCustomer0,     // the PLC-project window, first customer
  PlcCustomer1,     // the PLC-project window, second customer
  Labelling1,       // the labelling window, variant 1
  Labelling0,       // the labelling window, variant 0
  Qwv00,            // the QWV00 expansion-board window
  PlcAdmin,         // the PLC-project window's administrator level (compared as typed)
};

// In the order in which a typed code is compared.
inline constexpr AccessCode kAccessCodeOrder[] = {
    AccessCode::Qx419,           AccessCode::Capping,      AccessCode::BootErase,
    AccessCode::BootEraseModule, AccessCode::PlcCustomer0, AccessCode::PlcCustomer1,
    AccessCode::Labelling1,      AccessCode::Labelling0,   AccessCode::Qwv00,
};

// The key of a code in the [AccessCodes] section of the settings file ("bootErase").
const char* AccessCodeKey(AccessCode code);

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" of a code with a fresh random salt.
QString HashAccessCode(const QString& code);
// True when `code` (compared as typed; callers pass it in upper case) matches `hash`.
bool AccessCodeMatches(const QString& hash, const QString& code);

class AccessCodes {
 public:
  // Codes from the settings file at `settingsPath`; a code it does not set keeps its default.
  explicit AccessCodes(QString settingsPath) : settingsPath_(std::move(settingsPath)) {}

  bool matches(AccessCode code, const QString& typed) const;
  // Stores a new code for `code` (the hash of its upper-case form) in the settings file.
  bool store(AccessCode code, const QString& newCode) const;

 private:
  QString settingsPath_;
};

}  // namespace tessar
