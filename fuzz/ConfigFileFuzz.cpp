// The configuration-file reader (.cfg) on any text, for any object table. Whatever the file
// says, no row of more than two registers is marked, every watch-list entry is an object of
// the table, names stay within their length; a file that is not recognised changes nothing;
// and what the reader took saves to a file that loads to the same and saves to the same text.
// Moving to another table afterwards still marks no long row.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "app/ConfigFile.h"
#include "app/WatchList.h"
#include "objects/ObjectModel.h"

namespace {

using tessar::ObjectModel;
using tessar::ObjectValue;
using tessar::WatchList;

void CheckModel(const ObjectModel& objects, const WatchList& watchList) {
  for (int i = 0; i < objects.rowCount(); ++i) {
    if (objects.objectValue(i).mark) FUZZ_CHECK(objects.row(i).words <= 2);
  }
  FUZZ_CHECK(watchList.count() <= tessar::kMaxWatchEntries);
  for (int i = 0; i < watchList.count(); ++i) {
    const int index = watchList.objectIndex(i);
    FUZZ_CHECK(index >= 0 && index < objects.rowCount());
    const int reg = static_cast<int>(std::strtol(watchList.line(i).c_str(), nullptr, 16));
    FUZZ_CHECK(reg == objects.row(index).reg);
  }
  for (int slot = 0; slot < objects.variablesRowCount(); ++slot)
    FUZZ_CHECK(objects.userVarName(slot).size() <= static_cast<size_t>(tessar::kUserVarNameMax));
}

bool SameValue(const ObjectValue& a, const ObjectValue& b) {
  // The float goes through six decimals: compared in the saved text instead.
  return a.mark == b.mark && a.value == b.value;
}

bool Load(const void* text, size_t size, WatchList& watchList, ObjectModel& objects, int* leftOut) {
  // fmemopen wants room for at least one byte.
  static char empty[1];
  std::FILE* file =
      size == 0 ? ::fmemopen(empty, 1, "r") : ::fmemopen(const_cast<void*>(text), size, "rb");
  if (file == nullptr) std::abort();
  if (size == 0) std::fgetc(file);  // at its end: an empty file
  const bool loaded = tessar::LoadConfiguration(file, watchList, objects, leftOut);
  std::fclose(file);
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const int table = input.byte() % tessar::kObjectTableCount;
  const int nextTable = input.byte() % tessar::kObjectTableCount;
  const auto text = input.rest();

  ObjectModel objects;
  objects.SelectObjectTable(table);
  WatchList watchList;
  int leftOut = -1;
  const bool loaded = Load(text.data(), text.size(), watchList, objects, &leftOut);
  CheckModel(objects, watchList);
  if (!loaded) {
    const ObjectModel fresh = [table] {
      ObjectModel model;
      model.SelectObjectTable(table);
      return model;
    }();
    FUZZ_CHECK(watchList.count() == 0);
    for (int i = 0; i < objects.rowCount(); ++i)
      FUZZ_CHECK(SameValue(objects.objectValue(i), fresh.objectValue(i)));
    for (int slot = 0; slot < objects.variablesRowCount(); ++slot)
      FUZZ_CHECK(objects.userVarName(slot) == fresh.userVarName(slot));
    return 0;
  }
  FUZZ_CHECK(leftOut >= 0);

  // Saved and loaded again: the same entries, values, marks and names, and the same text.
  const std::string saved = tessar::ConfigurationFileText(watchList, objects);
  ObjectModel reloaded;
  reloaded.SelectObjectTable(table);
  WatchList reloadedList;
  int reloadedLeftOut = -1;
  FUZZ_CHECK(Load(saved.data(), saved.size(), reloadedList, reloaded, &reloadedLeftOut));
  FUZZ_CHECK(reloadedLeftOut == 0);
  FUZZ_CHECK(reloadedList.lines() == watchList.lines());
  for (int i = 0; i < objects.rowCount(); ++i)
    FUZZ_CHECK(SameValue(reloaded.objectValue(i), objects.objectValue(i)));
  for (int slot = 0; slot < objects.variablesRowCount(); ++slot)
    FUZZ_CHECK(reloaded.userVarName(slot) == objects.userVarName(slot));
  FUZZ_CHECK(tessar::ConfigurationFileText(reloadedList, reloaded) == saved);

  // The values move along to another table.
  objects.SelectObjectTable(nextTable);
  watchList.rebuild(objects);
  CheckModel(objects, watchList);
  return 0;
}
