// URL utilities: percent-escaping and decoding, a parsed URL with its query
// parameters, path joining and the resolution of a relative reference.
//
// Everything works on byte strings: no character encoding is assumed and bytes
// 0x80-0xFF are ordinary bytes. An empty component counts as absent everywhere:
// an empty query, params or fragment is the same as a missing one.
//
// The URL model has six components (scheme, net_loc, path, params, query,
// fragment) split by a deliberately simple scanner:
//   - the scheme is whatever precedes the first ':' (no character check), so a
//     network-path reference with a port, "//n:80/x", parses as scheme "//n";
//   - the net_loc ends at the first '/' after it, else at ';', else at '?',
//     else at '#' (that precedence, not the earliest of them);
//   - a '#' that is the last byte is not a fragment separator.
// No component is decoded; each holds the raw text between its separators.
//
//   std::string url = base_uri + bind_path + "?token=" +
//   quarn::UrlEscape(token);
//
//   quarn::Url parsed("s://n/a;p?k=v%20w#f");
//   std::string value;
//   parsed.GetQueryParameter("k", &value);  // true, value == "v w"
//
//   quarn::ResolveUrl("s://n/b/c/d;p?q", "../g");  // "s://n/b/g"
#ifndef QUARN_CLIENT_BASE_URL_H_
#define QUARN_CLIENT_BASE_URL_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

// Escapes every byte for which IsReservedOrUnprintable() is true as "%XX"
// (upper-case hex). The result can travel as a single query value: nothing in
// it can end, split or alter the value. `text` itself is left unchanged.
std::string UrlEscape(const std::string& text);

// Escapes only the bytes for which IsUnprintable() is true; '%' and the
// reserved characters pass unchanged.
std::string UrlEscapeUnprintable(const std::string& text);

// Returns `text` with every byte for which `predicate` returns true replaced by
// '%' and two upper-case hex digits ("0123456789ABCDEF"); other bytes are
// copied. REQUIRES: `predicate` is not null.
std::string UrlEscapeIf(const std::string& text,
                        bool (*predicate)(unsigned char byte));

// True for 0x00-0x20 (space included), 0x7F-0xFF, '%' and the 18 reserved
// characters of RFC 3986 (! # $ & ' ( ) * + , / : ; = ? @ [ ]). False for
// everything else, including " < > \ ^ ` { | } which therefore pass
// unescaped.
bool IsReservedOrUnprintable(unsigned char byte);

// True only for bytes below 0x21 and above 0x7E.
bool IsUnprintable(unsigned char byte);

// Decodes every "%XX" escape (either case) of `text` into `*output`; every
// other byte, '+' included, is copied unchanged. Returns false at the first '%'
// that is not followed by two hex digits within `text`; `*output` then holds
// what was decoded before it. `output` may point to `text` itself.
// REQUIRES: `output` is not null.
bool UrlUnescape(const std::string& text, std::string* output);

// A parsed URL. Built once; its components never change. The query is split
// into parameters on the first call of QueryParameters(), GetQueryParameter()
// or IsValid().
//
// Thread-safety: not synchronised. The first query-parameter request modifies
// the object, so one Url must not be used from two threads without a lock.
class Url {
 public:
  using Parameters = std::vector<std::pair<std::string, std::string>>;

  // Splits `spec` into its components. Never fails: any byte string parses.
  explicit Url(const std::string& spec);

  // The query's (key, value) pairs in order, duplicates kept. The query is
  // split at every '&'; an empty piece before the last '&' yields an empty
  // pair, an empty piece after it none. A piece without '=' gives (piece, "");
  // otherwise the key is the raw text before the first '=' (not decoded) and
  // the value is UrlUnescape() of the rest. A value that fails to decode makes
  // the object invalid and is kept partly decoded. The reference stays valid
  // as long as the object.
  const Parameters& QueryParameters();

  // Copies the value of the first parameter whose key equals `key` byte for
  // byte into `*value` and returns true; otherwise empties `*value` and returns
  // false. REQUIRES: `value` is not null.
  bool GetQueryParameter(const std::string& key, std::string* value);

  // False once a query value has failed to decode (it never becomes true
  // again); parses the query first if that has not happened yet.
  bool IsValid();

  const std::string& spec() const { return spec_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& net_loc() const { return net_loc_; }
  const std::string& path() const { return path_; }
  const std::string& params() const { return params_; }
  const std::string& query() const { return query_; }
  const std::string& fragment() const { return fragment_; }

 private:
  void ParseQuery();

  std::string spec_;
  std::string scheme_;
  std::string net_loc_;
  std::string path_;  // with its leading '/' when it has one
  std::string params_;
  std::string query_;
  std::string fragment_;
  Parameters query_parameters_;
  bool valid_ = true;
};

// Joins two path pieces with exactly one '/' between them, looking only at the
// last byte of `first` and the first byte of `second`: "a"+"b" and "a/"+"/b"
// both give "a/b", but "a//"+"//b" gives "a///b". An empty piece yields the
// other one unchanged.
std::string JoinUrlPath(std::string_view first, const std::string& second);

// Resolves `reference` against `base` in the RFC 1808 manner, with these
// differences:
//   - an empty base gives `reference`; an empty reference gives `base`, its
//     fragment included; a reference containing ':' anywhere is returned
//     unchanged;
//   - dot segments are removed only from merged relative paths, never from an
//     absolute path or a network-path reference;
//   - a ".." that would climb above the root ("/../" at the start of the
//     merged path) makes the resolution fail, while a final "/.." there gives
//     "/";
//   - a merged path without a leading '/' keeps a leading "./" or "../";
//   - against a base with a net_loc and an empty path the merged path gets a
//     leading '/' ("s://n" + "g" gives "s://n/g");
//   - empty params, query or fragment are not written.
// Returns the resolved URL, or "" when the resolution fails (also the result
// for two empty inputs).
std::string ResolveUrl(const std::string& base, const std::string& reference);

// `first` followed by `second` when `condition` holds, else "". Used to write
// a separator only when its component is not empty.
std::string ConcatIf(bool condition, const std::string& first,
                     const std::string& second);

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_URL_H_
