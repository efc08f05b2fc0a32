// The communication log: a text file whose line feeds are stored as carriage return + line
// feed, the way the tool's logs have always looked on disk. Every line is flushed at once so
// that the log survives whatever happens to the program next.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tessar {

class CommLogFile {
 public:
  CommLogFile() = default;
  ~CommLogFile();
  CommLogFile(const CommLogFile&) = delete;
  CommLogFile& operator=(const CommLogFile&) = delete;

  // Creates (truncates) the file; false when it cannot be created.
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return file_ != nullptr; }

  // printf-style text.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // `head` (a printf format with one %d, the time stamp) followed by each byte as "%02X "
  // and "\r\n".
  void printBytes(const char* head, int32_t stamp, const uint8_t* bytes, size_t count);

 private:
  void writeText(const char* text, size_t length);
  std::FILE* file_ = nullptr;
};

}  // namespace tessar
