// A loaded kvPLC project and the user variables it describes: what the PLC-project window
// shows in its two grids and moves between its cells, the drive and the application files.
// No widgets; messages come back as the texts the window shows.
//
// The variables are the user-variable rows of the dictionary's edition B (ids 0..127 integer,
// 128..255 float). The "Working Parameters" grid lists the variables up to the first one
// without a description; the "Mechanical Parameters" grid the float variables up to the first
// float variable without one.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/dictionary/AppDictionary.h"
#include "apps/plc/PlcProjectFile.h"

namespace tessar {
class ModbusMaster;
class ObjectModel;
class WatchList;
}  // namespace tessar

namespace tessar::plc {

inline constexpr char kNoProjectMessage[] = "You must load an kvPLC Project first!";
inline constexpr char kReadVariablesFailed[] = "Problems encountered reading Variables!";
inline constexpr char kWriteVariablesFailed[] = "Problems encountered writing Variables!";
inline constexpr char kStoreFailed[] = "Unable to store parameters in non volatile RAM!";
inline constexpr char kStored[] = "Drive Parameters stored in non volatile RAM!";
inline constexpr char kAppLoadFailed[] = "Error Loading Application File!";
inline constexpr char kAppSaveFailed[] = "Error Saving Application File!";
inline constexpr char kAppIncompatible[] = "Application not compatible with the Project!";
inline constexpr char kDriveNotReady[] = "Drive not ready!";
inline constexpr char kUnableToReadData[] = "Unable to read data!";
inline constexpr char kCompiledMissing[] = "kvPLC Compiled Project file missing!";
inline constexpr char kCompiledIncompatible[] =
    "Problem encountered loading the kvPLC Project! Check kvPLC Application compatibility!";
inline constexpr char kDownloadFailed[] = "Problem encountered sending the kvPLC Project!";
inline constexpr char kDownloaded[] = "Project downloaded successfully!";

struct UserVariable {
  int id = 0;
  int row = 0;  // in the dictionary
  std::u16string description;
  bool isFloat() const { return id > 127; }
};

// The four live values of the monitor: current and target position, current and target speed.
struct MonitorValues {
  int32_t currentPosition = 0;
  int32_t targetPosition = 0;
  int32_t currentSpeed = 0;
  int32_t targetSpeed = 0;
};

// A value typed into a grid cell, or why it is not one.
struct CellValue {
  std::optional<int32_t> bits;  // the working value: an integer or a float's bits
  std::string message;
};

class PlcProject {
 public:
  PlcProject();

  AppDictionary& dictionary() { return dictionary_; }
  const AppDictionary& dictionary() const { return dictionary_; }

  // Loads a project file. A file that does not load changes nothing and returns why; a
  // loaded one replaces the variables' descriptions, resets every working value to its
  // default before the file's global parameters are applied, names the user variables it
  // describes (`objects`), and replaces the watch list with its debug objects.
  std::string Load(const std::filesystem::path& path, ObjectModel& objects, WatchList& watch);

  bool loaded() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  // The file name without folder and last extension (empty before the first load).
  std::string fileName() const;
  std::string name() const;  // UTF-8
  const std::u16string& name16() const { return name_; }
  const std::vector<std::u16string>& notes() const { return notes_; }
  std::vector<std::string> notesUtf8() const;
  // The picture and the compiled project beside the project file.
  std::filesystem::path picturePath() const;
  std::filesystem::path compiledPath() const;

  const std::vector<UserVariable>& variables() const { return variables_; }
  // Indices into variables() of the rows of each grid.
  std::vector<int> workingRows() const;
  std::vector<int> mechanicalRows() const;
  // The dictionary row's name of a variable.
  std::string variableName(int variable) const;
  // Texts of a variable's working value: in the working grid (an integer in decimal, a float
  // in its shortest form), and in the mechanical grid ("%.4f").
  std::string workingText(int variable) const;
  std::string mechanicalText(int variable) const;

  // Reads a cell's text for a variable: its first ',' is a decimal point; an integer
  // variable takes a 32-bit integer, a float variable a real number.
  CellValue ParseCell(int variable, const std::string& text) const;

  // The project name stored in the drive, as last read by ReadStoredName (empty before).
  const std::u16string& storedName() const { return storedName_; }
  // Reads the stored project name: 0 or 1.
  int ReadStoredName(ModbusMaster& master, int node);
  // Empty when the stored name is the project's, else the message that stops the command.
  std::string StoredNameMismatch() const;

  // Get from Drive: the values of the working grid's variables, then of the mechanical
  // grid's; a failed read ends there with the message, keeping what was read.
  struct GetResult {
    std::vector<std::string> working;
    std::vector<std::string> mechanical;
    std::string error;
  };
  GetResult GetFromDrive(ModbusMaster& master, int node) const;
  // Send to Drive: every cell is read first, and a cell without a number refuses the whole
  // command before anything is written; then the working grid's values, then the mechanical
  // grid's. Empty or the message.
  std::string SendToDrive(ModbusMaster& master, int node, const std::vector<std::string>& working,
                          const std::vector<std::string>& mechanical);
  // Store in NVRAM: 0 or 1.
  static int StoreInNvram(ModbusMaster& master, int node);
  // The four monitor values (two registers each), or nothing when a read fails.
  static std::optional<MonitorValues> ReadMonitor(ModbusMaster& master, int node);

  // Takes the cells into the working values (all or none): empty or the message.
  std::string TakeCells(const std::vector<std::string>& working,
                        const std::vector<std::string>& mechanical);
  // Application files: empty or the message. Saving writes the working values of both
  // grids' variables; opening takes the values of the variables it names.
  std::string SaveApplication(const std::filesystem::path& path) const;
  std::string OpenApplication(const std::filesystem::path& path);

 private:
  void rebuildVariables();
  std::optional<std::vector<int32_t>> parseCells(const std::vector<int>& rows,
                                                 const std::vector<std::string>& texts,
                                                 std::string& message) const;

  AppDictionary dictionary_{DictionaryEdition::B};
  std::filesystem::path path_;
  std::u16string name_;
  std::vector<std::u16string> notes_;
  std::vector<UserVariable> variables_;
  std::u16string storedName_;
};

}  // namespace tessar::plc
