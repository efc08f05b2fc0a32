/*
 * Checks and stores access codes as PBKDF2-HMAC-SHA256 strings of the form
 * "pbkdf2-sha256$iterations$salt$hash". matches looks the code up in the settings file's
 * [AccessCodes] section and falls back to the built-in hash. AccessCodeMatches parses that string,
 * recomputes the hash with its salt and iteration count, and compares the result. store makes the
 * file owner-only first, then writes a freshly salted hash.
 */
#include "main/AccessCodes.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>

#include "comm/OwnerOnlyFile.h"

namespace tessar {

namespace {

// Used for new hashes only; a stored hash is checked with the count written in it.
constexpr int kIterations = 10000;

// One built-in code: its enum value, its settings key and its default hash string.
struct DefaultCode {
  AccessCode code;
  const char* key;
  const char* hash;
};

// clang-format off
constexpr DefaultCode kDefaults[] = {
    {AccessCode::Qx419,           "qx419",           "pbkdf2-sha256$10000$3f61a99960c7f482fa8f3d1eec7b8109$844659ef2da58be20b7a8eaddd57fa423df610b6ec27d6cb5813202290482ebf"},
    {AccessCode::Capping,         "capping",         "pbkdf2-sha256$10000$6743d1ab2e66fe28f22caf5415ef2c4f$a44d07d9f108fd3b18a035769e8b33a27cdb620e171cc872bdfbc68015b372ec"},
    {AccessCode::BootErase,       "bootErase",       "pbkdf2-sha256$10000$9b67873125fb7f42b34bda7061c571dd$f57a25d6d0d29c43d62a20047ae740bb569d7dc1fe94fe9dc26b27b1e778c141"},
    {AccessCode::BootEraseModule, "bootEraseModule", "pbkdf2-sha256$10000$af76d460c565a09efaace021469d96b5$bf59c50b5f4695f85ee0eaad6c4425c0e5f4a9788f9bd49b5a8c9e9ec51108c1"},
    {AccessCode::PlcCustomer0,    "plcCustomer0",    "pbkdf2-sha256$10000$26eee19c88bb895c6e37cdff2880388f$3166a15e40e17a0f41c26dbd36f06532ad43fd01bc812c55b44c04f9eb8b2a60"},
    {AccessCode::PlcCustomer1,    "plcCustomer1",    "pbkdf2-sha256$10000$b190d9b5684b50d38528324decd57902$ac4af14244a97969afb5735ba4b99950b26d4fc283412e4bcf5adfdf2eca77d7"},
    {AccessCode::Labelling1,      "labelling1",      "pbkdf2-sha256$10000$d6df4cc58e2030cbf0e5f8a7773479d7$affe6c1db878dfa1d82b1f57c3f666a48643be0a59b204643c8d2ac904eafaf3"},
    {AccessCode::Labelling0,      "labelling0",      "pbkdf2-sha256$10000$cc59ab5785d6c6971280a547606339f1$9cd8032622846918284ebdea0db5dfcca3f28255903b66d3d06bae390c919a5c"},
    {AccessCode::PlcAdmin,        "plcAdmin",        "pbkdf2-sha256$10000$2c433c0406ecea1795d4a89c7115542e$ad07ce382487c8c18f1bb4797c32f77df0ed14514c86dcceb0779ce55195189f"},
    {AccessCode::Qwv00,           "qwv00",           "pbkdf2-sha256$10000$1ce158973a84662e8b106cbbd2971a07$720b29a0f759cec81f4c618df317249b14e7f30365f7637ec0a7758520e56f3b"},
};
// clang-format on

const DefaultCode& Default(AccessCode code) {
  // Linear search; a value with no row gets the first row's key and hash.
  for (const DefaultCode& d : kDefaults)
    if (d.code == code) return d;
  return kDefaults[0];
}

// PBKDF2 with HMAC-SHA256, one 32-byte block.
QByteArray Pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations) {
  // The password is the HMAC key; reset() below keeps the key and clears only the data.
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
  mac.addData(salt);
  // Block index 1, big-endian: one SHA-256 block already gives the 32 bytes kept, so no further
  // blocks are made.
  mac.addData(QByteArray::fromHex("00000001"));
  QByteArray u = mac.result();
  QByteArray block = u;
  // Each round MACs the previous round's output and XORs it in; with 10000 iterations the result
  // is U1 xor … xor U10000.
  for (int i = 1; i < iterations; ++i) {
    mac.reset();
    mac.addData(u);
    u = mac.result();
    for (int j = 0; j < block.size(); ++j)
      block[j] = static_cast<char>(block[j] ^ u[j]);
  }
  return block;
}

QString SettingsKey(AccessCode code) {
  // For example, BootErase gives "AccessCodes/bootErase".
  return QString("AccessCodes/") + AccessCodeKey(code);
}

}  // namespace

const char* AccessCodeKey(AccessCode code) {
  return Default(code).key;
}

QString HashAccessCode(const QString& code) {
  // Sixteen random bytes from the system generator, so two hashes of the same code differ.
  QByteArray salt(16, '\0');
  for (char& byte : salt)
    byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
  const QByteArray hash = Pbkdf2Sha256(code.toUtf8(), salt, kIterations);
  return QString("pbkdf2-sha256$%1$%2$%3")
      .arg(kIterations)
      .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(hash.toHex()));
}

bool AccessCodeMatches(const QString& hash, const QString& code) {
  const QStringList parts = hash.split('$');
  // Anything not in the four-field format counts as a mismatch, not an error.
  if (parts.size() != 4 || parts[0] != "pbkdf2-sha256") return false;
  bool ok = false;
  const int iterations = parts[1].toInt(&ok);
  if (!ok || iterations < 1 || iterations > 10'000'000) return false;
  const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
  const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
  // 32 bytes is the size of the one block Pbkdf2Sha256 returns, so actual[i] below is always in
  // range.
  if (salt.isEmpty() || expected.size() != 32) return false;
  const QByteArray actual = Pbkdf2Sha256(code.toUtf8(), salt, iterations);
  // Compare every byte, whatever the first difference.
  char difference = 0;
  for (int i = 0; i < expected.size(); ++i)
    difference = static_cast<char>(difference | (actual[i] ^ expected[i]));
  return difference == 0;
}

bool AccessCodes::matches(AccessCode code, const QString& typed) const {
  QSettings settings(settingsPath_, QSettings::IniFormat);
  // A key missing from the settings file yields the built-in hash for that code.
  const QString hash = settings.value(SettingsKey(code), QString(Default(code).hash)).toString();
  return AccessCodeMatches(hash, typed);
}

bool AccessCodes::store(AccessCode code, const QString& newCode) const {
  // The file holds the codes' hashes: it is made readable by its owner only before anything
  // goes into it, and kept so.
  const std::string path = settingsPath_.toStdString();
  // Nothing is written when the owner-only file cannot be made.
  if (!CreateOwnerOnly(path)) return false;
  QSettings settings(settingsPath_, QSettings::IniFormat);
  // Typed codes are compared in upper case.
  settings.setValue(SettingsKey(code), HashAccessCode(newCode.toUpper()));
  settings.sync();
  // True only when the sync reported no error and the owner-only mode was applied again.
  return settings.status() == QSettings::NoError && MakeOwnerOnly(path);
}

}  // namespace tessar
