// The watch list of the main window: the lines that its "Watch" box shows, and the object
// index of each line in the current table. The box mirrors these lines one to one; every
// change goes through this class, which never holds more than kMaxWatchEntries lines.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "objects/ObjectModel.h"

namespace tessar {

inline constexpr int kMaxWatchEntries = 256;

// Told of every change of the list, so that a view can follow it (the main window's watch
// box is a model over this list). Structural changes are announced before and after.
class WatchListListener {
 public:
  virtual ~WatchListListener() = default;
  virtual void beginInsertLine(int i) = 0;
  virtual void endInsertLine() = 0;
  virtual void beginResetLines() = 0;
  virtual void endResetLines() = 0;
  // Lines first..last have a new text.
  virtual void linesChanged(int first, int last) = 0;
};

class WatchList {
 public:
  int count() const { return static_cast<int>(lines_.size()); }
  bool full() const { return count() >= kMaxWatchEntries; }
  const std::string& line(int i) const { return lines_.at(static_cast<size_t>(i)); }
  const std::vector<std::string>& lines() const { return lines_; }
  // Index of entry i in the current table (valid after rebuild()).
  int objectIndex(int i) const { return indices_.at(static_cast<size_t>(i)); }

  // "1017 Profile_Velocity": the register and display name of row `index`, which every
  // line starts with.
  static std::string LineHead(const ObjectModel& objects, int index);
  // The line of a new entry, or of a failed read: "1017 Profile_Velocity = ????".
  static std::string NewLine(const ObjectModel& objects, int index);

  // At most one listener; nullptr removes it.
  void setListener(WatchListListener* listener) { listener_ = listener; }

  // Appends a line; false (and nothing changes) when the list is full.
  bool append(std::string line);
  void setLine(int i, std::string line);
  void remove(int i);
  void clear();
  // Reads each line's leading hexadecimal register and looks it up in the current table.
  // A line whose register the table does not have is dropped, so that every entry has a
  // valid index.
  void rebuild(const ObjectModel& objects);
  // Rewrites every line as a new one ("... = ????") with the current display names.
  void renameAll(const ObjectModel& objects);

 private:
  class Reset;

  std::vector<std::string> lines_;
  std::vector<int> indices_;
  WatchListListener* listener_ = nullptr;
};

}  // namespace tessar
