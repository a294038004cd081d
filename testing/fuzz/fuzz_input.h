// Ways for fuzz entry points to read several values out of one input.
//
//   const auto [pattern, text] = quarn::fuzz::SplitAtFirstNul(data, size);
//   for (std::string_view piece : quarn::fuzz::SplitAll(rest, '\xff')) ...
//
// Every part views the input in place, so a read past the end of the last
// part is a read past the input's block (which ASan sees).
#ifndef QUARN_TESTING_FUZZ_FUZZ_INPUT_H_
#define QUARN_TESTING_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {
namespace fuzz {

// The bytes before the first NUL and those after it (empty when there is
// none).
inline std::pair<std::string_view, std::string_view> SplitAtFirstNul(
    const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return {input, input.substr(size)};
  return {input.substr(0, nul), input.substr(nul + 1)};
}

// The pieces of `text` between the `separator` bytes, empty ones included
// (so n separators give n + 1 pieces).
inline std::vector<std::string_view> SplitAll(std::string_view text,
                                              char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == separator) {
      pieces.push_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  return pieces;
}

}  // namespace fuzz
}  // namespace quarn

#endif  // QUARN_TESTING_FUZZ_FUZZ_INPUT_H_
