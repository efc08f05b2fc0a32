#include "apps/plc/PlcCompiledFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tessar::plc {

namespace {

constexpr size_t kHeaderChars = 99;
constexpr int kOpenTries = 30;
constexpr int kOpenRetryMs = 100;

// Little-endian: the bytes 01 02 03 04 read as 0x04030201, and PutLe32 is the inverse.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Only a is upper-cased, so b must already be upper case: a tag of "k3plc_bin" matches
// "K3PLC_BIN".
bool SameIgnoringCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

CompiledResult Refuse(std::string why) {
  CompiledResult result;
  result.error = std::move(why);
  return result;
}

}  // namespace

bool IsSmallConfiguration(int configCode) {
  return configCode == 0x490 || configCode == 0x492;
}

// With ProgramBlocks, the normal form's 8212 bytes give (8212 - 20) / 64 = 128 blocks, the short
// form on a small configuration gives (1428 - 20) / 64 = 22, and any other short one gives (2004 -
// 20) / 64 = 31.
size_t ProgramAreaBytes(CompiledForm form, int configCode) {
  if (form == CompiledForm::Normal) return 8212;
  return IsSmallConfiguration(configCode) ? 1428 : 2004;
}

int ProgramBlocks(CompiledForm form, int configCode) {
  return static_cast<int>((ProgramAreaBytes(form, configCode) - kUnsentProgramTail) /
                          kProgramBlockBytes);
}

CompiledResult ParseCompiledProject(std::span<const uint8_t> bytes, CompiledForm form,
                                    int configCode) {
  // The header line: at most 99 characters up to and with its line feed.
  const size_t limit = std::min(bytes.size(), kHeaderChars);
  // With no line feed in the first 99 bytes, the header is those 99 bytes (or the whole file if it
  // is shorter) and the records start right after them.
  size_t headerEnd = 0;
  while (headerEnd < limit && bytes[headerEnd] != '\n')
    ++headerEnd;
  if (headerEnd < limit) ++headerEnd;  // the line feed belongs to the header
  const std::string header(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(headerEnd));
  char tag[kHeaderChars + 1] = {};
  unsigned first = 0;
  unsigned second = 0;
  unsigned third = 0;
  // At least three fields are needed and the two numbers after the tag must be 1 and 2; the third
  // is read but not checked.
  if (std::sscanf(header.c_str(), "%99s %x %x %x", tag, &first, &second, &third) < 3 ||
      first != 1 || second != 2) {
    return Refuse("the header line is not that of a compiled kvPLC project");
  }
  const std::string tagText(tag);
  const bool tagOk = form == CompiledForm::Normal ? SameIgnoringCase(tagText, "TS_KVPLC_SW4_BIN") ||
                                                        SameIgnoringCase(tagText, "K3PLC_BIN")
                                                  : SameIgnoringCase(tagText, "TS_KVPLC_BIN");
  if (!tagOk) return Refuse("the compiled project is for another drive (" + tagText + ")");

  CompiledProject project;
  project.tag = tagText;
  size_t at = headerEnd;
  for (;;) {
    // The remaining length is checked before each record, so a file that ends inside a record, or
    // before any end record, is refused.
    if (bytes.size() - at < kParameterRecordBytes)
      return Refuse("the compiled project ends before its end record");
    const uint8_t* record = bytes.data() + at;
    at += kParameterRecordBytes;
    // Only four words of each record are kept: group at offset 0, id at 4, register at 20 and
    // value at 28; the other 16 bytes are skipped.
    ParameterRecord r{Le32(record), Le32(record + 4), Le32(record + 20), Le32(record + 28)};
    if (r.id == kEndRecordId) break;
    // The limit counts records before the end record: a 511th record is accepted, and a 512th that
    // is not the end record is refused.
    if (project.records.size() == kMaxParameterRecords)
      return Refuse("the compiled project has more than " + std::to_string(kMaxParameterRecords) +
                    " parameter records");
    project.records.push_back(r);
  }
  // Bytes beyond the area's size are ignored, and a short tail leaves zeros in the rest of the
  // area.
  project.program.assign(ProgramAreaBytes(form, configCode), 0);
  const size_t available = std::min(project.program.size(), bytes.size() - at);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), available, project.program.begin());
  CompiledResult result;
  result.project = std::move(project);
  return result;
}

CompiledResult ReadCompiledProject(const std::filesystem::path& path, CompiledForm form,
                                   int configCode, const std::function<void(int)>& wait) {
  std::ifstream in;
  // wait is called between tries only when it is given; without it the 30 opens run back to back.
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    in.open(path, std::ios::binary);
    if (in) break;
    if (wait) wait(kOpenRetryMs);
  }
  if (!in) return Refuse("cannot open " + path.string());
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  // Only bad() counts as a read failure; reaching the end of the file sets eof and fail, which is
  // expected here.
  if (in.bad()) return Refuse("cannot read " + path.string());
  return ParseCompiledProject(bytes, form, configCode);
}

std::vector<uint8_t> EncodeCompiledProject(const CompiledProject& project,
                                           const std::string& header) {
  // The header is copied as given, so it has to end in its own line feed for the parser to find
  // where the records begin.
  std::vector<uint8_t> bytes(header.begin(), header.end());
  const auto put = [&bytes](const ParameterRecord& r) {
    uint8_t record[kParameterRecordBytes] = {};
    PutLe32(record, r.group);
    PutLe32(record + 4, r.id);
    PutLe32(record + 20, r.reg);
    PutLe32(record + 28, r.value);
    bytes.insert(bytes.end(), std::begin(record), std::end(record));
  };
  for (const ParameterRecord& r : project.records)
    put(r);
  // The end record has group, register and value zero.
  put(ParameterRecord{0, kEndRecordId, 0, 0});
  // The program area follows the end record at its stored length, with no padding or trimming.
  bytes.insert(bytes.end(), project.program.begin(), project.program.end());
  return bytes;
}

}  // namespace tessar::plc
