// Project files as the PLC editor writes them, built from their parts so that a test changes
// only the part it is about.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "apps/plc/PlcText.h"

namespace tessar::testing {

struct ProjectText {
  std::string header = "TS KVPLC PROGRAM\n";
  std::string version = "V03\n";
  std::u16string name = u"Bottle Line 3";
  std::vector<int> taskInstructions = std::vector<int>(8, 1);  // instructions of each task
  int extraTaskEnds = 0;  // TASK_END lines after the eighth task
  std::vector<std::pair<std::string, std::u16string>> descriptions{};  // id text, description
  std::vector<std::string> globals{};                                  // "%x %x" lines
  std::vector<std::string> debugRows{};                                // "%x" lines
  bool additionalTaskInfo = true;
  bool cam = true;
  std::vector<std::u16string> notes{};  // after the "@@@" that starts them
  std::string lineEnd = "\n";

  std::string text() const {
    std::string t;
    const auto line = [&](const std::string& s) { t += s + lineEnd; };
    const auto strip = [](std::string s) {
      if (!s.empty() && s.back() == '\n') s.pop_back();
      return s;
    };
    line(strip(header));
    line(strip(version));
    line(plc::EncodeHexFields(name + u'\0'));
    line("0001");
    line("0002");
    line("0003");
    for (int n : taskInstructions) {
      for (int i = 0; i < n; ++i) {
        line("LD X" + std::to_string(i));
        for (int k = 1; k < 15; ++k)
          line(std::to_string(k));
      }
      line("TASK_END");
    }
    for (int i = 0; i < extraTaskEnds; ++i)
      line("TASK_END");
    line("PROGRAM_SECTION_END");
    for (const auto& [id, description] : descriptions) {
      line(id);
      line(plc::EncodeHexFields(description + u'\0'));
    }
    line("USER_DEFINE_SECTION_END");
    line("0");
    line("IN0");
    line("IO_DEFINE_SECTION_END");
    for (const std::string& g : globals)
      line(g);
    line("GLOBAL_PARAMS_SECTION_END");
    line("ignored");
    for (const std::string& d : debugRows)
      line(d);
    line("DEBUG_PARAMS_SECTION_END");
    if (additionalTaskInfo) {
      line("ADDITIONAL_TASK_INFO");
      for (int i = 0; i < 8; ++i)
        line("APPLICATION_NOTES");  // looks like a marker, is not
    } else {
      line("no task info");
    }
    if (cam) {
      line("ELECTRONIC_CAM_INFO");
      line("ELECTRONIC_CAM_INFO_END");  // skipped with the line after ELECTRONIC_CAM_INFO
      line("0");
      line("ELECTRONIC_CAM_INFO_END");
    } else {
      line("ELECTRONIC_CAM_INFO_END");
    }
    if (!notes.empty()) {
      line("APPLICATION_NOTES");
      line(plc::EncodeHexFields(u"ignored@@"));
      bool first = true;
      for (const std::u16string& note : notes) {
        line(plc::EncodeHexFields((first ? u"@" : u"") + note + u'\0' + u"tail"));
        first = false;
      }
      line("APPLICATION_NOTES_END");
    }
    return t;
  }
};

}  // namespace tessar::testing
