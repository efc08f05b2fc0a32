// Configuration files (.cfg): the main window's watch list and the configuration values of
// every object of the current table, with the user names of its Variables-group objects.
//
// The text, Latin-1, one line per item, each ended by CR LF on disk:
//
//   K7B MODBUS MON            the magic line
//   1017                      one line per watch-list entry: its register, "%x"
//   DRV_OBJ
//   1017 03e8 0.000000 1      one line per table row: register, value, float value, mark
//   2000 0000 1.500000 0 Pos  ... and a Variables-group row adds its user name
//
// The reader trusts nothing in a file: a line keeps at most kConfigLineMax characters, a
// name at most kUserVarNameMax, the watch list stops at kMaxWatchEntries, user-name slots
// at the table's Variables rows, and a file of any size or content is only ever read line
// by line. A line may end in CR LF or in LF alone.
#pragma once

#include <QString>
#include <cstdio>
#include <string>

namespace tessar {

class AppState;
class ObjectModel;
class WatchList;

inline constexpr const char* kConfigMagic = "K7B MODBUS MON";
inline constexpr const char* kConfigObjectsLine = "DRV_OBJ";
// Characters of a line that the reader looks at; the rest of a longer line is skipped.
inline constexpr int kConfigLineMax = 1024;

// The whole file, CR LF line ends, for the watch list and the current table's values.
std::string ConfigurationFileText(const WatchList& watchList, const ObjectModel& objects);

// Reads a configuration file from `file`. False when its first line is not the magic line:
// then nothing has changed. Otherwise the watch list is replaced by the file's entries
// that the current table has, ObjectValues are replaced, and the user names that the file
// gives replace the current ones (a line without a name keeps its slot's name).
//
// An object line goes to the row of its register; where a table has two rows with one
// register, the n-th line of that register goes to the n-th such row, so that a saved file
// reloads into the same rows. Rows longer than two registers are never loaded as marked.
// `leftOut`, when given, gets the number of watch lines that did not fit the watch list.
bool LoadConfiguration(std::FILE* file, WatchList& watchList, ObjectModel& objects,
                       int* leftOut = nullptr);

// Writes the file (see SafeWriteFile(): through a temporary file renamed over the old one,
// following a link to its file, keeping the file's permissions), so that a failed save leaves
// the old file whole. On failure: "Error Saving Configuration File!" and false.
bool WriteConfigurationFile(AppState& app, const std::string& path);

// Opens the file, trying again every 100 ms for about 3 s (through app.delays), and loads
// it into app.watchList and app.objects. Failures are reported ("Error Loading
// Configuration File!", "Not Recognized Configuration File!") and give false; nothing has
// changed then. `leftOut` as for LoadConfiguration(); the caller says so once the load is
// done (WatchListLeftOutText()).
bool ReadConfigurationFile(AppState& app, const std::string& path, int* leftOut = nullptr);

// What the user is told when a file had more watch-list lines than the list holds.
QString WatchListLeftOutText(int leftOut);

}  // namespace tessar
