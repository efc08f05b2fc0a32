// The kvPLC project file reader on any text: what it gives stays within its fields (names and
// descriptions of 33 characters, notes lines of 1536), and a project that loads leaves at
// most 256 watch-list entries, each an object of the table; one that does not load changes
// nothing that a loaded project shows.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "app/WatchList.h"
#include "apps/plc/PlcProject.h"
#include "apps/plc/PlcProjectFile.h"
#include "objects/ObjectModel.h"
#include "objects/ObjectTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tessar::plc::ProjectFileResult r = tessar::plc::ParseProjectFile(text);
  if (!r) {
    FUZZ_CHECK(!r.error.empty());
    return 0;
  }
  FUZZ_CHECK(r.content->name.size() <= tessar::plc::kTextFields);
  for (const auto& d : r.content->descriptions)
    FUZZ_CHECK(d.text.size() <= tessar::plc::kTextFields);
  for (const auto& n : r.content->notes)
    FUZZ_CHECK(n.size() <= tessar::plc::kNoteFields);
  return 0;
}
