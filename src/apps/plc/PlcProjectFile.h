// The kvPLC project file (.tsplc), as the PLC editor writes it: a text file of sections, read
// one line at a time, every marker compared with the whole line. Reading never changes
// anything: it gives either everything the file holds for this program, or why it is not a
// project that can be loaded. What a loaded project changes (descriptions, user names,
// working values, the watch list) is applied by PlcProject afterwards, all or nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessar::plc {

inline constexpr int kProjectTasks = 8;
inline constexpr int kMaxTaskInstructions = 1023;
inline constexpr int kInstructionLines = 15;
inline constexpr size_t kTextFields = 33;    // project name and descriptions
inline constexpr size_t kNoteFields = 1536;  // a line of the application notes

struct ProjectFileContent {
  std::u16string name;  // at most 33 units
  struct Description {
    int id = 0;
    std::u16string text;  // at most 33 units
  };
  std::vector<Description> descriptions;  // in file order
  struct GlobalParameter {
    uint32_t reg = 0;
    uint32_t value = 0;
  };
  std::vector<GlobalParameter> globals;  // in file order
  std::vector<uint32_t> debugRows;       // dictionary rows, in file order
  std::vector<std::u16string> notes;
};

struct ProjectFileResult {
  std::optional<ProjectFileContent> content;
  std::string error;  // why the file is not loaded; empty with content
  explicit operator bool() const { return content.has_value(); }
};

// Reads the text of a project file. Carriage returns before line feeds are no part of the
// lines.
ProjectFileResult ParseProjectFile(std::string_view text);
// Reads a project file from disk; a file that cannot be read is refused with its path.
ProjectFileResult ReadProjectFile(const std::filesystem::path& path);

}  // namespace tessar::plc
