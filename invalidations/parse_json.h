// JSON replies of the push services, parsed with JsonCpp.
//
//   Json::Value reply;
//   if (!ParseJson(body, &reply)) { /* INVALID_ARGUMENT, log the body */ }
//   if (reply.isObject() && reply["token"].isString()) { ... }
//
// The parse accepts what JsonCpp's classic Json::Reader accepts (comments
// included, any value at the root). A successful parse says nothing about the
// value's shape: check every type before reading a member, since JsonCpp
// throws Json::LogicError on a read of the wrong type.
#ifndef QUARN_INVALIDATIONS_PARSE_JSON_H_
#define QUARN_INVALIDATIONS_PARSE_JSON_H_

#include <json/json.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn {
namespace invalidations {
namespace internal {

// True when `text` parsed; the result is then in `*value`. On failure
// `*value` holds whatever the reader left there. Never throws: input the
// reader gives up on by throwing (nesting deeper than its limit of 1000)
// is a failure like any other. REQUIRES: `value` is not null.
bool ParseJson(const std::string& text, Json::Value* value);

// As ParseJson, on the `size` bytes at `data`, without copying them first.
bool ParseJson(const char* data, size_t size, Json::Value* value);

// ParseJson for a caller that parses many texts one after another, such as
// the frames of a stream: it keeps its reader between texts instead of
// building one (and its work stacks) per text. The results are ParseJson's.
//
// Thread-safety: none; one parse at a time.
class JsonParser {
 public:
  // As ParseJson, on the `size` bytes at `data`.
  bool Parse(const char* data, size_t size, Json::Value* value);

 private:
  // Resets itself at the start of every parse, also after one that threw.
  Json::Reader reader_;
};

// Member `key` of `value` when `value` is an object that has one; null
// otherwise (a value of any other shape has no members). One lookup, no copy.
const Json::Value* FindMember(const Json::Value& value, std::string_view key);

// FindMember for several keys in one pass over the members of `value`:
// `found[i]` is member `keys[i]`, or null. For the few members of a push
// message one pass costs less than a lookup per key.
// REQUIRES: `keys` and `found` hold `count` entries each.
void FindMembers(const Json::Value& value, const std::string_view* keys,
                 const Json::Value** found, size_t count);
template <size_t N>
void FindMembers(const Json::Value& value, const std::string_view (&keys)[N],
                 const Json::Value* (&found)[N]) {
  FindMembers(value, keys, found, N);
}

// Whether `value` (null: a missing member) is the string `expected`; a value
// of any other type is not. No copy.
bool IsString(const Json::Value* value, std::string_view expected);

// Reads `member` (null: a missing member) as JsonCpp's asString would: a
// missing or null member as "", a number in decimal, a bool as "true" or
// "false". False, with `*text` untouched, for an array or an object, on which
// asString would throw. REQUIRES: `text` is not null.
bool ReadText(const Json::Value* member, std::string* text);

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_PARSE_JSON_H_
