/*
 * Appends JSON text to one string as the calls arrive. Keys and values first pass through
 * BeforeValue, which places commas using a stack with one flag per open object or array. Nesting
 * is not checked: the caller must match each Begin with its End and follow each Key with one
 * value.
 */
#include "json_writer.hpp"

#include <cstdio>

#include "text.hpp"

namespace qgdrive {

// In {"a":1,"b":2} the first key finds the flag false and only sets it, the value 1 just clears
// after_key_, and "b" finds the flag true and gets the comma. Outside any container no comma is
// written.
void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_element_.empty()) {
    if (has_element_.back()) out_ += ',';
    has_element_.back() = true;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  has_element_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out_ += '}';
  has_element_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  has_element_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_ += ']';
  has_element_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(const char* key) {
  BeforeValue();
  Quote(key);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(const std::wstring& text) { return Utf8String(Utf8(text)); }

JsonWriter& JsonWriter::Utf8String(const std::string& utf8) {
  BeforeValue();
  Quote(utf8);
  return *this;
}

void JsonWriter::Quote(const std::string& utf8) {
  out_ += '"';
  // Taken as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and fall under the
  // 0x20 test; they pass through unchanged.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out_ += buf;
        } else {
          out_ += static_cast<char>(c);
        }
    }
  }
  out_ += '"';
}

JsonWriter& JsonWriter::Int(long long value) {
  BeforeValue();
  Raw(std::to_string(value));
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  Raw(value ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  Raw("null");
  return *this;
}

}  // namespace qgdrive
