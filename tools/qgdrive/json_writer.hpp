#pragma once
// A small streaming JSON writer. Strings are given as UTF-16 or UTF-8 and
// written as UTF-8; commas and nesting are tracked for the caller.
#include <string>
#include <vector>

namespace qgdrive {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(const char* key);

  JsonWriter& String(const std::wstring& text);
  JsonWriter& Utf8String(const std::string& utf8);
  JsonWriter& Int(long long value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // Shorthands for one member of an object.
  JsonWriter& Member(const char* key, const std::wstring& text) { return Key(key).String(text); }
  JsonWriter& Member(const char* key, const char* utf8) { return Key(key).Utf8String(utf8); }
  JsonWriter& Member(const char* key, long long value) { return Key(key).Int(value); }
  JsonWriter& Member(const char* key, int value) { return Key(key).Int(value); }
  JsonWriter& Member(const char* key, bool value) { return Key(key).Bool(value); }

  const std::string& str() const { return out_; }

 private:
  void BeforeValue();
  void Raw(const std::string& text) { out_ += text; }
  void Quote(const std::string& utf8);

  std::string out_;
  // One entry per open object or array: whether it already has an element.
  std::vector<bool> has_element_;
  bool after_key_ = false;
};

}  // namespace qgdrive
