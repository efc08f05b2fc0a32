// The S-record download's line splitting on any file: every record starts with an "S" and
// ends just before a line feed with none inside it, the records follow each other in the
// file, nothing skipped between them holds an "S", and the file counts as complete exactly
// when its last byte is a record's line feed (or it is empty). The download itself, on an
// offline drive, succeeds exactly when the file is complete and every record fits one
// request, and then sends the start command and every record once.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "app/AppState.h"
#include "service/I2cCommands.h"
#include "ui/SilentPrompter.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "S-record split: %s\n", what);
    std::abort();
  }
}

tessar::AppState& OfflineApp() {
  static tessar::AppState* app = [] {
    auto* state = new tessar::AppState(std::make_unique<tessar::SilentPrompter>());
    state->link.OfflineMode = true;
    state->delays.setScale(0);
    return state;
  }();
  return *app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(tessar::kMaxSRecordFileSize)) return 0;
  const std::span<const uint8_t> file(data, size);
  const tessar::SRecordSplit split = tessar::SplitSRecords(file);

  size_t next = 0;  // where the search for the next record starts
  bool fits = true;
  for (const tessar::SRecordLine& line : split.lines) {
    check(line.offset >= next, "records overlap or go backwards");
    check(line.offset + line.length < size, "a record runs past the end");
    for (size_t i = next; i < line.offset; ++i)
      check(data[i] != 'S', "an S was skipped");
    check(data[line.offset] == 'S', "a record does not start with S");
    check(data[line.offset + line.length] == '\n', "a record does not end at a line feed");
    for (size_t i = line.offset; i < line.offset + line.length; ++i)
      check(data[i] != '\n', "a record holds a line feed");
    const size_t words = line.length / 2;
    fits = fits && words >= 1 && words <= static_cast<size_t>(tessar::kMaxWriteWords);
    next = line.offset + line.length + 1;
  }
  check(split.complete == (next == size), "completeness does not match the last line feed");

  tessar::AppState& app = OfflineApp();
  const int sentBefore = app.link.TxCount;
  size_t steps = 0;
  tessar::SRecordCallbacks callbacks;
  callbacks.progress = [&steps] { ++steps; };
  const int result = tessar::DownloadSRecords(app.master, app.delays, 1, file, callbacks);
  const int sent = app.link.TxCount - sentBefore;
  check((result == 0) == (split.complete && fits), "the outcome does not match the file");
  if (!fits) check(sent == 0, "something was sent of a file with a record that cannot go");
  if (fits) check(sent == 1 + static_cast<int>(split.lines.size()), "records sent not once each");
  check(steps <= split.lines.size(), "more progress steps than records");
  return 0;
}
