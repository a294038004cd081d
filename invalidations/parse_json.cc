#include "invalidations/parse_json.h"

namespace quarn {
namespace invalidations {
namespace internal {

bool ParseJson(const std::string& text, Json::Value* value) {
  return ParseJson(text.data(), text.size(), value);
}

bool ParseJson(const char* data, size_t size, Json::Value* value) {
  return JsonParser().Parse(data, size, value);
}

bool JsonParser::Parse(const char* data, size_t size, Json::Value* value) {
  // Json::Reader::parse(std::istream&, ...) reads the whole stream into one
  // string and parses that; parsing the bytes in place gives the same result
  // without the two copies.
  try {
    return reader_.parse(data, data + size, *value, /*collectComments=*/true);
  } catch (const Json::Exception&) {
    // The reader throws instead of failing when the nesting exceeds its
    // stack limit; a server reply must never throw through the library.
    return false;
  }
}

const Json::Value* FindMember(const Json::Value& value, std::string_view key) {
  if (!value.isObject()) return nullptr;
  return value.find(key.data(), key.data() + key.size());
}

bool IsString(const Json::Value* value, std::string_view expected) {
  const char* begin = nullptr;
  const char* end = nullptr;
  return value != nullptr && value->getString(&begin, &end) &&
         std::string_view(begin, static_cast<size_t>(end - begin)) == expected;
}

bool ReadText(const Json::Value* member, std::string* text) {
  if (member == nullptr) {
    text->clear();
    return true;
  }
  if (member->isArray() || member->isObject()) return false;
  *text = member->asString();
  return true;
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
