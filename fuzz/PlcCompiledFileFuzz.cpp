// The compiled kvPLC project reader on any bytes, in either form, for any configuration code
// (the first three bytes choose): at most 511 records, none of them the end record, and a
// program area of exactly the form's size.
#include <cstdint>

#include "FuzzInput.h"
#include "apps/plc/PlcCompiledFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const auto form =
      in.byte() & 1 ? tessar::plc::CompiledForm::Short : tessar::plc::CompiledForm::Normal;
  const int code = in.word();
  const tessar::plc::CompiledResult r = tessar::plc::ParseCompiledProject(in.rest(), form, code);
  if (!r) {
    FUZZ_CHECK(!r.error.empty());
    return 0;
  }
  FUZZ_CHECK(r.project->records.size() <= tessar::plc::kMaxParameterRecords);
  for (const auto& record : r.project->records)
    FUZZ_CHECK(record.id != tessar::plc::kEndRecordId);
  FUZZ_CHECK(r.project->program.size() == tessar::plc::ProgramAreaBytes(form, code));
  FUZZ_CHECK(static_cast<size_t>(tessar::plc::ProgramBlocks(form, code)) * 64 + 20 ==
             r.project->program.size());
  return 0;
}
