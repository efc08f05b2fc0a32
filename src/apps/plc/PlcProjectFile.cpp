/*
 * Parses a kvPLC project file's text section by section into a ProjectFileContent, or stops at the
 * first problem with a message that names either the line last taken or the marker the text ended
 * before. A Lines cursor hands out one line at a time with its line feed kept, so every marker is
 * compared with a whole line including its "\n". Text lines are decoded through DecodeHexFields,
 * and LeadingHex reads the hexadecimal numbers on id, register and debug lines. The sections after
 * the debug section are optional. ReadProjectFile loads the whole file and hands its text to the
 * parser.
 */
#include "apps/plc/PlcProjectFile.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "apps/plc/PlcText.h"

namespace tessar::plc {

namespace {

// The file's lines, each with its line feed when it has one, and the number of the line last
// taken for the messages.
class Lines {
 public:
  // Only a view is kept, so the text must outlive the Lines object.
  explicit Lines(std::string_view text) : text_(text) {}

  // The next line, or nothing at the end of the file.
  std::optional<std::string> next() {
    if (at_ >= text_.size()) return std::nullopt;
    const size_t lf = text_.find('\n', at_);
    // A last line without a line feed runs to the end of the text, so a marker there, such as
    // "TASK_END" without "\n", does not match.
    const size_t end = lf == std::string_view::npos ? text_.size() : lf + 1;
    std::string line(text_.substr(at_, end - at_));
    at_ = end;
    ++number_;
    // A line ending in "\r\n" keeps only its "\n", so markers match either line ending; a '\r'
    // anywhere else stays in the line.
    if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n')
      line.erase(line.size() - 2, 1);
    return line;
  }
  // The count of lines taken so far: after next() it is the 1-based number of the line just
  // returned, and 0 before the first.
  int number() const { return number_; }

 private:
  std::string_view text_;
  size_t at_ = 0;
  int number_ = 0;
};

std::string Quoted(std::string_view marker) {
  std::string s(marker);
  // The marker's line feed is dropped so the message reads "\"V03\"" rather than carrying a line
  // break.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return "\"" + s + "\"";
}

// A hexadecimal number at the start of the text ("%x"), blanks before it skipped.
std::optional<uint32_t> LeadingHex(std::string_view text, size_t* used = nullptr) {
  size_t at = text.find_first_not_of(" \t");
  if (at == std::string_view::npos) return std::nullopt;
  // from_chars does not accept a "0x" prefix, so it is stepped over first.
  if (text.substr(at, 2) == "0x" || text.substr(at, 2) == "0X") at += 2;
  uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value, 16);
  if (ec != std::errc{}) return std::nullopt;
  // The offset counts from the start of the text, including the skipped blanks, so the caller can
  // continue right after the number: "  1A 3F" gives 0x1A with used 4.
  if (used != nullptr) *used = static_cast<size_t>(ptr - text.data());
  return value;
}

// The text of up to `fields` fields, up to the first code 0.
std::u16string TextOf(std::string_view line, size_t fields) {
  std::u16string text;
  for (char16_t c : DecodeHexFields(line, fields)) {
    // DecodeHexFields also gives 0 for a field that is not hexadecimal, so such a field ends the
    // text as well.
    if (c == 0) break;
    text += c;
  }
  return text;
}

}  // namespace

ProjectFileResult ParseProjectFile(std::string_view text) {
  Lines lines(text);
  ProjectFileContent content;
  std::string why;
  // The line number is taken when fail is called, so it names the line last read.
  const auto fail = [&](std::string message) {
    ProjectFileResult result;
    result.error = "line " + std::to_string(lines.number()) + ": " + message;
    return result;
  };
  const auto endOfFile = [&](std::string_view waitingFor) {
    ProjectFileResult result;
    result.error = "the file ends before " + Quoted(waitingFor);
    return result;
  };

  auto line = lines.next();
  if (!line) return endOfFile("TS KVPLC PROGRAM\n");
  if (*line != "TS KVPLC PROGRAM\n") return fail("this is not a kvPLC project file");
  line = lines.next();
  if (!line) return endOfFile("V03\n");
  if (*line != "V03\n") return fail("the project file version is not V03");

  // The project name, then three lines this program does not use.
  line = lines.next();
  if (!line) return endOfFile("the project name");
  content.name = TextOf(*line, kTextFields);
  for (int i = 0; i < 3; ++i)
    if (!lines.next()) return endOfFile("the task section");

  // Eight tasks, each a run of 15-line instructions ended by TASK_END.
  for (int task = 0; task < kProjectTasks; ++task) {
    int instructions = 0;
    for (;;) {
      line = lines.next();
      if (!line) return endOfFile("TASK_END\n");
      if (*line == "TASK_END\n") break;
      // Each instruction is the line just read plus kInstructionLines - 1 more lines that are
      // skipped unchecked; two instructions therefore take 30 lines before TASK_END.
      if (++instructions > kMaxTaskInstructions) {
        return fail("task " + std::to_string(task + 1) + " has more than " +
                    std::to_string(kMaxTaskInstructions) + " instructions");
      }
      for (int k = 1; k < kInstructionLines; ++k)
        if (!lines.next()) return endOfFile("TASK_END\n");
    }
  }
  line = lines.next();
  if (!line) return endOfFile("PROGRAM_SECTION_END\n");
  if (*line != "PROGRAM_SECTION_END\n")
    return fail("expected \"PROGRAM_SECTION_END\" after the eighth task");

  // User variables: an id, then its description.
  for (;;) {
    line = lines.next();
    if (!line) return endOfFile("USER_DEFINE_SECTION_END\n");
    if (*line == "USER_DEFINE_SECTION_END\n") break;
    const std::optional<uint32_t> id = LeadingHex(*line);
    const int idLine = lines.number();
    line = lines.next();
    if (!line) return endOfFile("USER_DEFINE_SECTION_END\n");
    // One field beyond the limit is decoded so an over-long description is caught rather than cut:
    // 34 nonzero codes give size 34 > 33 and the load fails.
    const std::vector<char16_t> codes = DecodeHexFields(*line, kTextFields + 1);
    std::u16string description;
    for (char16_t c : codes) {
      if (c == 0) break;
      description += c;
    }
    if (description.size() > kTextFields) {
      return fail("the description of the variable on line " + std::to_string(idLine) +
                  " is longer than " + std::to_string(kTextFields) + " characters");
    }
    // An id line that is not hexadecimal, or above 0xFFFF, drops the variable, though its
    // description line was still read and length-checked.
    if (id && *id <= 0xFFFF)
      content.descriptions.push_back({static_cast<int>(*id), std::move(description)});
  }

  for (;;) {
    line = lines.next();
    if (!line) return endOfFile("IO_DEFINE_SECTION_END\n");
    if (*line == "IO_DEFINE_SECTION_END\n") break;
    // The I/O section is taken as pairs of lines and none of it is kept.
    if (!lines.next()) return endOfFile("IO_DEFINE_SECTION_END\n");
  }

  for (;;) {
    line = lines.next();
    if (!line) return endOfFile("GLOBAL_PARAMS_SECTION_END\n");
    if (*line == "GLOBAL_PARAMS_SECTION_END\n") break;
    size_t used = 0;
    const std::optional<uint32_t> reg = LeadingHex(*line, &used);
    // The value is read from what follows the register, so "10 FF" gives register 0x10 and value
    // 0xFF; a line without both is left out.
    const std::optional<uint32_t> value =
        reg ? LeadingHex(std::string_view(*line).substr(used)) : std::nullopt;
    if (reg && value) content.globals.push_back({*reg, *value});
  }

  // One line between the global and debug sections is skipped without being compared.
  if (!lines.next()) return endOfFile("the debug section");

  for (;;) {
    line = lines.next();
    if (!line) return endOfFile("DEBUG_PARAMS_SECTION_END\n");
    if (*line == "DEBUG_PARAMS_SECTION_END\n") break;
    if (const std::optional<uint32_t> row = LeadingHex(*line)) content.debugRows.push_back(*row);
  }

  // From here on the file may end anywhere.
  line = lines.next();
  // Whatever this line holds is consumed; with the marker, up to eight more lines are skipped.
  if (line && *line == "ADDITIONAL_TASK_INFO\n")
    for (int i = 0; i < 8 && line; ++i)
      line = lines.next();

  while ((line = lines.next()) && *line != "ELECTRONIC_CAM_INFO_END\n") {
    if (*line == "ELECTRONIC_CAM_INFO\n") {
      // The two lines after a cam marker are skipped uncompared, so neither can end the loop.
      lines.next();
      lines.next();
    }
  }

  line = lines.next();
  if (line && *line == "APPLICATION_NOTES\n") {
    // marks and started outlive each line, so the three 0x40 codes may span lines; any other code
    // before them resets the count.
    int marks = 0;  // codes 0x40 seen in a row before the notes start
    bool started = false;
    while ((line = lines.next()) && *line != "APPLICATION_NOTES_END\n") {
      std::u16string note;
      // After the marks, a line's codes up to the first 0 form one note: codes 40 40 40 48 69 00
      // give the note "Hi" on the same line.
      for (char16_t c : DecodeHexFields(*line, kNoteFields)) {
        if (!started) {
          marks = c == 0x40 ? marks + 1 : 0;
          started = marks == 3;
          continue;
        }
        if (c == 0) break;
        note += c;
      }
      if (!note.empty()) content.notes.push_back(std::move(note));
    }
  }

  ProjectFileResult result;
  result.content = std::move(content);
  return result;
}

ProjectFileResult ReadProjectFile(const std::filesystem::path& path) {
  // Binary mode keeps carriage returns, which Lines strips only before a line feed.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ProjectFileResult result;
    result.error = "cannot open " + path.string();
    return result;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    ProjectFileResult result;
    result.error = "cannot read " + path.string();
    return result;
  }
  return ParseProjectFile(text.str());
}

}  // namespace tessar::plc
