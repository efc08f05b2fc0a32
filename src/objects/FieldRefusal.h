// The message that refuses a typed number, always naming the field it was typed for: the
// reader names the field of a value out of its range, but only the text of one that is not a
// number at all.
#pragma once

#include <string>

namespace tessar {

inline std::string FieldRefusal(const std::string& field, const std::string& message) {
  if (field.empty() || message.rfind(field + ": ", 0) == 0) return message;
  return field + ": " + message;
}

}  // namespace tessar
