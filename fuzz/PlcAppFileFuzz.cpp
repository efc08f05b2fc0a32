// The application file reader on any text, against a loaded project "p" with described
// variables: a file that is refused changes no working value, and one that is taken saves to
// a file that opens to the same values.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzInput.h"
#include "app/WatchList.h"
#include "apps/plc/PlcProject.h"
#include "apps/plc/PlcText.h"
#include "objects/ObjectModel.h"

namespace {

// One folder per process, made on the first call and reused after; the process id in its name
// keeps parallel fuzzing processes from sharing files.
std::filesystem::path Folder() {
  static const std::filesystem::path dir = [] {
    auto d =
        std::filesystem::temp_directory_path() / ("plc-app-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Builds the smallest project text the loader takes: a header, the name "p", eight task ends, and
// four entries with ids 0, 1, 80 and 81, each described as "d".
std::string ProjectText() {
  std::string t = "TS KVPLC PROGRAM\nV03\n" + tessar::plc::EncodeHexFields(u"p") + "\n1\n2\n3\n";
  for (int i = 0; i < 8; ++i)
    t += "TASK_END\n";
  t += "PROGRAM_SECTION_END\n";
  for (const char* id : {"0", "1", "80", "81"})
    t += std::string(id) + "\n" + tessar::plc::EncodeHexFields(u"d") + "\n";
  t += "USER_DEFINE_SECTION_END\nIO_DEFINE_SECTION_END\nGLOBAL_PARAMS_SECTION_END\nx\n"
       "DEBUG_PARAMS_SECTION_END\n";
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Shared by every run, while each run loads a fresh project into them.
  static tessar::ObjectModel objects;
  static tessar::WatchList watch;
  tessar::plc::PlcProject project;
  const auto projectPath = Folder() / "p.tsplc";
  // Written once per process and reloaded on every run, so Load must succeed each time.
  if (!std::filesystem::exists(projectPath)) std::ofstream(projectPath) << ProjectText();
  FUZZ_CHECK(project.Load(projectPath, objects, watch).empty());

  const auto app = Folder() / "in.app";
  std::ofstream(app, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // A fingerprint of every working and mechanical row's text, joined with ";".
  const auto values = [&] {
    std::string all;
    for (int k : project.workingRows())
      all += project.workingText(k) + ";";
    for (int k : project.mechanicalRows())
      all += project.mechanicalText(k) + ";";
    return all;
  };
  const std::string before = values();
  if (!project.OpenApplication(app).empty()) {
    FUZZ_CHECK(values() == before);
    return 0;
  }
  const auto saved = Folder() / "out.app";
  FUZZ_CHECK(project.SaveApplication(saved).empty());
  const std::string taken = values();
  // Clearing the values first means only out.app can restore them, not what is left from the first
  // open.
  project.dictionary().ResetValues();
  FUZZ_CHECK(project.OpenApplication(saved).empty());
  FUZZ_CHECK(values() == taken);
  return 0;
}
