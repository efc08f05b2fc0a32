/*
 * Keeps the watch lines and their table indices as two parallel vectors of equal length, and tells
 * the listener of every change. append() brackets an insert; setLine() and renameAll() report
 * changed rows; remove(), clear() and a rebuild() that drops lines bracket a reset through the
 * Reset guard. append() stores index -1, so rebuild() must run before the indices are used, and
 * renameAll() skips lines still at -1.
 */
#include "app/WatchList.h"

#include <cstdio>
#include <cstdlib>

namespace tessar {

// Announces a structural change to the listener for the length of a scope.
class WatchList::Reset {
 public:
  // Begin is sent on construction and end on destruction, so the end follows whatever way the
  // scope is left.
  explicit Reset(WatchListListener* listener) : listener_(listener) {
    if (listener_) listener_->beginResetLines();
  }
  ~Reset() {
    if (listener_) listener_->endResetLines();
  }
  Reset(const Reset&) = delete;
  Reset& operator=(const Reset&) = delete;

 private:
  WatchListListener* listener_;
};

std::string WatchList::LineHead(const ObjectModel& objects, int index) {
  char reg[8];
  // The register is masked to 16 bits and printed as %04X, so 0x1017 gives "1017", which rebuild()
  // reads back in base 16.
  std::snprintf(reg, sizeof reg, "%04X", static_cast<unsigned>(objects.row(index).reg & 0xFFFF));
  return std::string(reg) + " " + objects.ObjectDisplayName(index);
}

std::string WatchList::NewLine(const ObjectModel& objects, int index) {
  return LineHead(objects, index) + " = ????";
}

bool WatchList::append(std::string line) {
  if (full()) return false;
  if (listener_) listener_->beginInsertLine(count());
  lines_.push_back(std::move(line));
  indices_.push_back(-1);
  if (listener_) listener_->endInsertLine();
  return true;
}

void WatchList::setLine(int i, std::string line) {
  if (i < 0 || i >= count()) return;
  std::string& current = lines_[static_cast<size_t>(i)];
  // An unchanged text sends no change notice.
  if (current == line) return;
  current = std::move(line);
  if (listener_) listener_->linesChanged(i, i);
}

void WatchList::remove(int i) {
  if (i < 0 || i >= count()) return;
  Reset reset(listener_);
  lines_.erase(lines_.begin() + i);
  indices_.erase(indices_.begin() + i);
}

void WatchList::clear() {
  Reset reset(listener_);
  lines_.clear();
  indices_.clear();
}

void WatchList::rebuild(const ObjectModel& objects) {
  std::vector<std::string> kept;
  std::vector<int> indices;
  for (const std::string& line : lines_) {
    // The leading hexadecimal number, as "%x" reads it; a line without one finds nothing.
    char* end = nullptr;
    const unsigned long reg = std::strtoul(line.c_str(), &end, 16);
    // A line with no leading hex digit, or a register above 0xFFFF, finds no object and is dropped
    // below.
    const int index =
        end != line.c_str() && reg <= 0xFFFF ? objects.FindObject(static_cast<int>(reg)) : -1;
    if (index < 0) continue;
    kept.push_back(line);
    indices.push_back(index);
  }
  // No listener call is made here: the view's rows and texts stay as they were.
  if (kept.size() == lines_.size()) {
    indices_ = std::move(indices);  // the same lines: only their indices may change
    return;
  }
  Reset reset(listener_);
  lines_ = std::move(kept);
  indices_ = std::move(indices);
}

void WatchList::renameAll(const ObjectModel& objects) {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (indices_[i] >= 0) lines_[i] = NewLine(objects, indices_[i]);
  // One notice covers every row; an empty list sends none.
  if (listener_ && !lines_.empty()) listener_->linesChanged(0, count() - 1);
}

}  // namespace tessar
