#include "client/base/url.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quarn {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// -1 when `c` is not a hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Removes "." and ".." segments that follow a '/' from a merged path. Returns
// false when a ".." would climb above the start of the path.
bool RemoveDotSegments(std::string* path) {
  std::string& p = *path;

  // "/./" -> "/", searching again from the same slash so that "/././"
  // collapses completely.
  for (size_t pos = p.find("/./"); pos != std::string::npos;
       pos = p.find("/./", pos)) {
    p.erase(pos + 1, 2);
  }

  if (EndsWith(p, "/./")) {
    p.erase(p.size() - 2);
  } else if (EndsWith(p, "/.")) {
    p.erase(p.size() - 1);
  } else if (p == ".") {
    p.clear();
  }

  // "/x/../" -> "/". The next match cannot begin before the slash the last
  // removal left in place, so the search resumes there.
  size_t from = 0;
  while (p.size() > 3) {
    const size_t pos = p.find("/../", from);
    if (pos == std::string::npos) break;
    if (pos == 0) return false;
    // Only a path without a leading '/' can have no slash before "/../";
    // there is no segment to cancel, so the resolution fails.
    const size_t segment = p.rfind('/', pos - 1);
    if (segment == std::string::npos) return false;
    p.erase(segment, pos + 3 - segment);
    from = segment;
  }

  // A final "/..": keep the path up to the slash that opens the segment
  // before it. For "/.." itself that is its own slash, giving "/".
  if (EndsWith(p, "/..")) {
    const size_t search_from = p.size() >= 4 ? p.size() - 4 : std::string::npos;
    const size_t segment = p.rfind('/', search_from);
    if (segment == std::string::npos) {
      p.clear();
    } else {
      p.erase(segment + 1);
    }
  }
  return true;
}

// The reference's params, query and fragment, each with its separator.
std::string Tail(const Url& url) {
  return ConcatIf(!url.params().empty(), ";", url.params()) +
         ConcatIf(!url.query().empty(), "?", url.query()) +
         ConcatIf(!url.fragment().empty(), "#", url.fragment());
}

}  // namespace

bool IsReservedOrUnprintable(unsigned char byte) {
  if (byte <= 0x20 || byte >= 0x7F) return true;
  switch (byte) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

bool IsUnprintable(unsigned char byte) { return byte < 0x21 || byte > 0x7E; }

std::string UrlEscapeIf(const std::string& text,
                        bool (*predicate)(unsigned char byte)) {
  std::string out;
  if (text.empty()) return out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (predicate(byte)) {
      out.push_back('%');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string UrlEscape(const std::string& text) {
  return UrlEscapeIf(text, &IsReservedOrUnprintable);
}

std::string UrlEscapeUnprintable(const std::string& text) {
  return UrlEscapeIf(text, &IsUnprintable);
}

bool UrlUnescape(const std::string& text, std::string* output) {
  // Decoded into a local first so that `output` may alias `text`.
  std::string decoded;
  decoded.reserve(text.size());
  bool ok = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      ok = false;
      break;
    }
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  *output = std::move(decoded);
  return ok;
}

Url::Url(const std::string& spec) : spec_(spec) {
  std::string rest = spec;

  const size_t hash = rest.find('#');
  if (hash != std::string::npos && hash + 1 < rest.size()) {
    fragment_ = rest.substr(hash + 1);
    rest.erase(hash);
  }

  const size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    scheme_ = rest.substr(0, colon);
    rest.erase(0, colon + 1);
  }

  if (StartsWith(rest, "//")) {
    // The first separator kind present wins, not the earliest position: a '?'
    // before a later '/' stays in the net_loc. The search skips index 2, so a
    // third leading slash belongs to the net_loc.
    size_t end = std::string::npos;
    if (rest.size() >= 4) {
      for (char separator : {'/', ';', '?', '#'}) {
        end = rest.find(separator, 3);
        if (end != std::string::npos) break;
      }
    }
    if (end == std::string::npos) {
      net_loc_ = rest.substr(2);
      rest.clear();
    } else {
      net_loc_ = rest.substr(2, end - 2);
      rest.erase(0, end);
    }
  }

  const size_t question = rest.find('?');
  if (question != std::string::npos) {
    query_ = rest.substr(question + 1);
    rest.erase(question);
  }

  const size_t semicolon = rest.find(';');
  if (semicolon != std::string::npos) {
    params_ = rest.substr(semicolon + 1);
    rest.erase(semicolon);
  }

  path_ = std::move(rest);
}

void Url::ParseQuery() {
  // A non-empty query always yields at least one pair, so this runs once.
  if (!query_parameters_.empty() || query_.empty()) return;

  size_t start = 0;
  while (true) {
    const size_t amp = query_.find('&', start);
    const bool last = amp == std::string::npos;
    std::string piece =
        query_.substr(start, last ? std::string::npos : amp - start);
    if (last && piece.empty()) break;

    const size_t equals = piece.find('=');
    if (equals == std::string::npos) {
      query_parameters_.emplace_back(std::move(piece), std::string());
    } else {
      std::string value;
      if (!UrlUnescape(piece.substr(equals + 1), &value)) valid_ = false;
      piece.erase(equals);
      query_parameters_.emplace_back(std::move(piece), std::move(value));
    }
    if (last) break;
    start = amp + 1;
  }
}

const Url::Parameters& Url::QueryParameters() {
  ParseQuery();
  return query_parameters_;
}

bool Url::GetQueryParameter(const std::string& key, std::string* value) {
  ParseQuery();
  for (const auto& [k, v] : query_parameters_) {
    if (k == key) {
      *value = v;
      return true;
    }
  }
  value->clear();
  return false;
}

bool Url::IsValid() {
  if (!valid_) return false;
  ParseQuery();
  return valid_;
}

std::string JoinUrlPath(std::string_view first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return std::string(first);

  const bool first_slash = first.back() == '/';
  const bool second_slash = second.front() == '/';
  std::string out(first);
  if (first_slash && second_slash) {
    out.append(second, 1, std::string::npos);
  } else {
    if (!first_slash && !second_slash) out.push_back('/');
    out.append(second);
  }
  return out;
}

std::string ConcatIf(bool condition, const std::string& first,
                     const std::string& second) {
  return condition ? first + second : std::string();
}

std::string ResolveUrl(const std::string& base, const std::string& reference) {
  if (base.empty()) return reference;
  if (reference.empty()) return base;
  if (reference.find(':') != std::string::npos) return reference;

  const Url b(base);
  const Url r(reference);
  std::string out = ConcatIf(!b.scheme().empty(), b.scheme(), ":");

  if (!r.net_loc().empty()) {
    return out + "//" + r.net_loc() + r.path() + Tail(r);
  }

  out += ConcatIf(!b.net_loc().empty(), "//", b.net_loc());
  if (StartsWith(r.path(), "/")) {
    return out + r.path() + Tail(r);
  }

  if (r.path().empty()) {
    out += b.path();
    if (!r.params().empty()) return out + Tail(r);
    out += ConcatIf(!b.params().empty(), ";", b.params());
    if (!r.query().empty()) {
      out += "?" + r.query();
    } else {
      out += ConcatIf(!b.query().empty(), "?", b.query());
    }
    return out + ConcatIf(!r.fragment().empty(), "#", r.fragment());
  }

  std::string merged;
  const size_t slash = b.path().rfind('/');
  if (slash != std::string::npos) {
    merged = b.path().substr(0, slash + 1) + r.path();
  } else if (!b.net_loc().empty()) {
    // The base has a net_loc but no '/' in its path (usually an empty path).
    // Written right after the net_loc, the merged path needs its own leading
    // '/', or "s://n" + "g" would name the host "ng".
    merged = "/" + r.path();
  } else {
    merged = r.path();
  }
  if (!RemoveDotSegments(&merged)) return std::string();
  return out + merged + Tail(r);
}

}  // namespace quarn
