// The factory's folders that the final customization reads and writes: the factory root (the
// firmware, setup and certification folders of each family), the delivery folder of the lot
// files and the test bench's signal folder. They are network shares on the production line,
// so each is a setting (section [Factory] of the program's settings file) that a run may
// override; the lot files live in the user's documents folder unless a run says otherwise.
//
// The factory writes its paths the way its file server shows them, with "\" between parts,
// a drive letter in front and letters of any case ("s:\PKRxx\Firmware\PKR00\C490\..." names
// the same file as "S:\pkrxx\firmware\pkr00\c490\..."). A path is found below its root by
// matching each part without regard to case.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessar::production {

inline constexpr const char* kFactoryRootKey = "Factory/Root";
inline constexpr const char* kDeliveryFolderKey = "Factory/Delivery";
inline constexpr const char* kBenchSignalFolderKey = "Factory/BenchSignal";
inline constexpr const char* kLotFolderKey = "Factory/LotFolder";

struct FactoryFolders {
  std::filesystem::path root;         // holds PKRxx/, ZNTxx/, HVX00/
  std::filesystem::path delivery;     // the delivery lot files
  std::filesystem::path benchSignal;  // endtest.txt, the test bench's signal
  std::filesystem::path lots;         // LotTSMOD.txt and LotTSMOD.cfg
};

// The folders set in the settings file; the lot folder defaults to the user's documents
// folder, the others to nothing (a run must then name them).
FactoryFolders ReadFactoryFolders(const QString& settingsPath);

// The folder that is not set, as the operator's message; empty when all are set.
std::string MissingFactoryFolder(const FactoryFolders& folders, const QString& settingsPath);

enum class EntryKind { File, Folder };

// The entry below `root` that the factory path names (a leading drive letter is dropped), or
// nothing when a part is missing or would leave the root ("." and ".." are not matched).
std::optional<std::filesystem::path> FindFactoryPath(const std::filesystem::path& root,
                                                     std::string_view factoryPath,
                                                     EntryKind kind = EntryKind::File);

// The first entry of `folder` (by name) whose name matches `pattern` without regard to case;
// "*" in the pattern stands for any characters.
std::optional<std::filesystem::path> FindFirstMatch(const std::filesystem::path& folder,
                                                    std::string_view pattern, EntryKind kind);

// The same for a factory path whose last part is such a pattern.
std::optional<std::filesystem::path> FindFactoryMatch(const std::filesystem::path& root,
                                                      std::string_view factoryPattern,
                                                      EntryKind kind = EntryKind::File);

}  // namespace tessar::production
