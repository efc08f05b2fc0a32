/*
 * Finds entries below a factory root by names compared without regard to case, and reads the
 * factory folders from an INI settings file. Parts splits a factory path into names and drops its
 * drive letter. FindFactoryMatch then walks from the root one level at a time: FindFirstMatch
 * picks a folder at each step, or an entry of the asked kind at the last step. Matches does each
 * name comparison, with "*" wildcards.
 */
#include "production/FactoryFolders.h"

#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

namespace tessar::production {

namespace fs = std::filesystem;

namespace {

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// `name` against `pattern` ("*" any run of characters), without regard to case.
bool Matches(std::string_view pattern, std::string_view name) {
  // This is a greedy wildcard match with one backtrack point: `star` is the last "*" seen and
  // `resume` is the name position it covers up to. On a mismatch, the "*" takes one more
  // character. For "a*c" against "ABXC", "a" matches "A" and the "*" is noted. Then "c" fails on
  // "B" and on "X" and finally matches "C", so the result is true.
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && Lower(pattern[p]) == Lower(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  // Trailing stars match the empty rest, so "abc*" matches "abc" as well.
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

// An entry whose kind cannot be read counts as not of the asked kind.
bool IsKind(const fs::directory_entry& entry, EntryKind kind) {
  std::error_code error;
  return kind == EntryKind::Folder ? entry.is_directory(error) : entry.is_regular_file(error);
}

// The parts of a factory path, the drive letter dropped.
std::vector<std::string> Parts(std::string_view path) {
  // "s:\PKRxx\\Firmware" gives {"PKRxx", "Firmware"}. Doubled, leading or trailing separators add
  // no empty part.
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    path.remove_prefix(2);
  std::vector<std::string> parts;
  std::string part;
  for (const char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

fs::path Setting(const QSettings& settings, const char* key) {
  return fs::path(settings.value(key).toString().toStdString());
}

}  // namespace

FactoryFolders ReadFactoryFolders(const QString& settingsPath) {
  // A missing key reads as an empty string, and so as an empty path.
  const QSettings settings(settingsPath, QSettings::IniFormat);
  FactoryFolders folders;
  folders.root = Setting(settings, kFactoryRootKey);
  folders.delivery = Setting(settings, kDeliveryFolderKey);
  folders.benchSignal = Setting(settings, kBenchSignalFolderKey);
  folders.lots = Setting(settings, kLotFolderKey);
  // Only the lot folder has a fallback; an unset or empty LotFolder becomes the user's documents
  // folder.
  if (folders.lots.empty())
    folders.lots =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  return folders;
}

std::string MissingFactoryFolder(const FactoryFolders& folders, const QString& settingsPath) {
  // Only the first unset folder is named, in the order Root, Delivery, BenchSignal, LotFolder.
  const char* key = folders.root.empty()          ? "Root"
                    : folders.delivery.empty()    ? "Delivery"
                    : folders.benchSignal.empty() ? "BenchSignal"
                    : folders.lots.empty()        ? "LotFolder"
                                                  : nullptr;
  if (key == nullptr) return {};
  return std::string("The factory folders are not set! Set ") + key +
         " in the [Factory] section of " + settingsPath.toStdString();
}

std::optional<fs::path> FindFirstMatch(const fs::path& folder, std::string_view pattern,
                                       EntryKind kind) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  // A missing or unreadable folder gives no match rather than an error.
  if (error) return std::nullopt;
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name == "." || name == "..") continue;
    // Both the name and the kind must fit. A matching name of the wrong kind is passed over, so a
    // folder can never be taken for a file.
    if (Matches(pattern, name) && IsKind(entry, kind)) found.push_back(entry.path());
  }
  if (found.empty()) return std::nullopt;
  // A name spelt exactly as the pattern wins over one that differs in case; then by name.
  std::sort(found.begin(), found.end(), [pattern](const fs::path& a, const fs::path& b) {
    const bool aExact = a.filename() == pattern;
    const bool bExact = b.filename() == pattern;
    if (aExact != bExact) return aExact;
    return a.filename() < b.filename();
  });
  // With several matches, the result does not depend on the order in which the directory lists its
  // entries.
  return found.front();
}

std::optional<fs::path> FindFactoryMatch(const fs::path& root, std::string_view factoryPattern,
                                         EntryKind kind) {
  const std::vector<std::string> parts = Parts(factoryPattern);
  // An empty root would make the walk start in the current folder, so it is refused along with an
  // empty path.
  if (parts.empty() || root.empty()) return std::nullopt;
  fs::path at = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    // Refusing these keeps the walk inside the root.
    if (parts[i] == "." || parts[i] == "..") return std::nullopt;
    // Every part before the last must be a folder; only the last part takes the asked kind.
    const auto next = FindFirstMatch(at, parts[i], last ? kind : EntryKind::Folder);
    if (!next) return std::nullopt;
    at = *next;
  }
  return at;
}

std::optional<fs::path> FindFactoryPath(const fs::path& root, std::string_view factoryPath,
                                        EntryKind kind) {
  // A name of the factory holds no "*"; one that does is not a path of the factory.
  if (factoryPath.find('*') != std::string_view::npos) return std::nullopt;
  // With no "*", each part matches only a name of the same length that differs at most in case.
  return FindFactoryMatch(root, factoryPath, kind);
}

}  // namespace tessar::production
