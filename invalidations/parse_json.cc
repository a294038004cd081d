#include "invalidations/parse_json.h"

#include <algorithm>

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

void FindMembers(const Json::Value& value, const std::string_view* keys,
                 const Json::Value** found, size_t count) {
  std::fill(found, found + count, nullptr);
  if (!value.isObject()) return;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const char* end = nullptr;
    const char* begin = it.memberName(&end);
    const std::string_view name(begin, static_cast<size_t>(end - begin));
    for (size_t i = 0; i < count; ++i) {
      if (name == keys[i]) {
        found[i] = &*it;
        break;
      }
    }
  }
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
