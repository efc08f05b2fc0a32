/*
 * Wraps a C file for the communication log. open truncates the file, print and printBytes format
 * into stack buffers, and writeText turns each line feed into a carriage return plus line feed and
 * flushes. Every writer does nothing while no file is open.
 */
#include "comm/CommLogFile.h"

#include <algorithm>

namespace tessar {

CommLogFile::~CommLogFile() {
  close();
}

bool CommLogFile::open(const std::string& path) {
  // Closing first lets open be called again on an open log without leaving the old file open.
  close();
  file_ = std::fopen(path.c_str(), "wb");
  return file_ != nullptr;
}

void CommLogFile::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void CommLogFile::writeText(const char* text, size_t length) {
  if (file_ == nullptr) return;
  // Text mode: each line feed goes to disk as carriage return + line feed.
  char out[2048];
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    // Two free bytes are kept because one input character can become two.
    if (used + 2 > sizeof out) {
      std::fwrite(out, 1, used, file_);
      used = 0;
    }
    if (text[i] == '\n') out[used++] = '\r';
    out[used++] = text[i];
  }
  std::fwrite(out, 1, used, file_);
  std::fflush(file_);
}

void CommLogFile::print(const char* format, ...) {
  if (file_ == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the untruncated length, so longer text is cut to the 1023 characters the
  // buffer holds.
  if (n > 0) writeText(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
}

void CommLogFile::printBytes(const char* head, int32_t stamp, const uint8_t* bytes, size_t count) {
  if (file_ == nullptr) return;
  char text[32 + 3 * 256 + 3];
  int used = std::snprintf(text, 32, head, stamp);
  // snprintf may likewise report more than it wrote, so the head is clamped to at most 31
  // characters, followed by at most 256 bytes.
  used = std::clamp(used, 0, 31);
  count = std::min<size_t>(count, 256);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < count; ++i) {
    text[used++] = kHex[bytes[i] >> 4];
    text[used++] = kHex[bytes[i] & 0x0F];
    text[used++] = ' ';
  }
  text[used++] = '\r';
  text[used++] = '\n';
  writeText(text, static_cast<size_t>(used));
}

}  // namespace tessar
