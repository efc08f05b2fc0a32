// The compiled kvPLC project (.tsplcobj): a header line, 32-byte parameter records up to the
// end record, then the program area. The normal form is what the PLC-project window sends;
// the short form, with its own tag and a smaller program area, is what the drives of the
// PKRxx family take during the final customization.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessar::plc {

enum class CompiledForm { Normal, Short };

inline constexpr size_t kParameterRecordBytes = 32;
inline constexpr uint32_t kEndRecordId = 0xFFFF;
inline constexpr size_t kMaxParameterRecords = 511;  // before the end record
inline constexpr uint32_t kUserVariableGroup = 6;
inline constexpr size_t kProgramBlockBytes = 64;
inline constexpr size_t kUnsentProgramTail = 20;  // the area's last bytes stay on the PC
inline constexpr int kWindowConfigurationCode = 0x490;

struct ParameterRecord {
  uint32_t group = 0;
  uint32_t id = 0;
  uint32_t reg = 0;
  uint32_t value = 0;
};

struct CompiledProject {
  std::string tag;
  std::vector<ParameterRecord> records;  // in file order, without the end record
  std::vector<uint8_t> program;          // the program area, ProgramAreaBytes() long
};

struct CompiledResult {
  std::optional<CompiledProject> project;
  std::string error;
  explicit operator bool() const { return project.has_value(); }
};

// Whether the configuration code is one of the two small drives of the short form.
bool IsSmallConfiguration(int configCode);
// The program area's bytes and the program blocks sent of it.
size_t ProgramAreaBytes(CompiledForm form, int configCode);
int ProgramBlocks(CompiledForm form, int configCode);

// Reads a compiled project from its bytes. Refused: a header that is not this form's, more
// than kMaxParameterRecords records before the end record, or no end record. A program area
// cut short by the end of the file reads as zeros where it is missing.
CompiledResult ParseCompiledProject(std::span<const uint8_t> bytes, CompiledForm form,
                                    int configCode);
// Reads the file; while it cannot be opened (the editor may still be writing it) it tries
// again every 100 ms, up to 30 times, through `wait` (milliseconds).
CompiledResult ReadCompiledProject(const std::filesystem::path& path, CompiledForm form,
                                   int configCode, const std::function<void(int)>& wait);

// The records of a compiled project in the file layout, for tests and tools.
std::vector<uint8_t> EncodeCompiledProject(const CompiledProject& project,
                                           const std::string& header);

}  // namespace tessar::plc
