// Fuzz entry point of the masking of secrets in what the push code logs. The
// first input byte picks what the rest is (mod 5):
//   0  a reply of any bytes for MaskSecretsInReply, and a secret for
//      MaskSecret;
//   1  the members of a JSON object, 2  the pairs of a form: pieces separated
//      by 0xFF bytes, each a value kind (first byte) and a key; the values are
//      markers of our own, so that the check sees which of them were masked;
//   3  a request for SentSecrets: its URL, then header names and values
//      and, when one is left unpaired, a secret of its body, separated by
//      0xFF bytes; the reply echoes what the request sent;
//   4  a reply of any bytes whose first 0xFF byte is replaced by a secret of
//      our own; the check does not follow the masker's grammar.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "absl/strings/ascii.h"
#include "client/common/request_context.h"
#include "invalidations/execute_request.h"
#include "invalidations/secret_masking.h"
#include "testing/fuzz/fuzz_check.h"
#include "testing/fuzz/fuzz_input.h"

namespace {

using quarn::invalidations::MaskSecret;
using quarn::invalidations::MaskSecretsInReply;
using quarn::invalidations::MaskSentSecrets;

std::vector<std::string> Pieces(std::string_view text) {
  const std::vector<std::string_view> views =
      quarn::fuzz::SplitAll(text, '\xff');
  return std::vector<std::string>(views.begin(), views.end());
}

bool HasTokenWord(std::string_view text) {
  return absl::AsciiStrToLower(absl::string_view(text.data(), text.size()))
             .find("token") != std::string::npos;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A key that nothing can take for anything but a key: no quote, separator,
// bracket or escape.
bool IsPlainKey(const std::string& key) {
  return key.find_first_of("\"'\\=:&,;{}[]") == std::string::npos;
}

// The key as a JSON string (quotes, backslashes and control bytes escaped).
std::string JsonQuoted(const std::string& key) {
  std::string out = "\"";
  for (char c : key) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[7];
      std::snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

struct Member {
  std::string key;
  std::string marker;  // the value's text that must go or stay
};

// Mode 1 and 2: every value behind a key holding "token" is masked; with
// plain keys only, every other value is kept.
void CheckBuiltReply(const std::vector<std::string>& pieces, bool json) {
  std::vector<Member> members;
  std::string reply = json ? "{" : "";
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].empty()) continue;
    const unsigned kind = static_cast<unsigned char>(pieces[i][0]);
    std::string key = pieces[i].substr(1);
    const std::string marker = "s3cr3t" + std::to_string(i) + "q";
    if (!json) {
      // Form keys end at a separator (a line break among them); one inside
      // would make another pair.
      key.erase(std::remove_if(
                    key.begin(), key.end(),
                    [](char c) {
                      return std::string_view("&=,;:{}[]\"'\n\r").find(c) !=
                             std::string_view::npos;
                    }),
                key.end());
    }
    // A key that spells a marker would show it whatever is masked.
    if (Contains(key, "s3cr3t")) continue;
    if (!json) {
      if (!members.empty()) reply += '&';
      reply += key + "=" + marker;
    } else {
      if (!members.empty()) reply += kind & 4 ? ", " : ",";
      reply += JsonQuoted(key) + (kind & 8 ? " : " : ":");
      switch (kind % 3) {
        case 0:
          reply += "\"" + marker + "\"";
          break;
        case 1:
          reply += "{\"inner\":\"" + marker + "\",\"n\":[1,{}]}";
          break;
        default:
          reply += "[\"" + marker + "\", 2]";
          break;
      }
    }
    members.push_back({key, marker});
  }
  if (json) reply += "}";

  const std::string masked = MaskSecretsInReply(reply);
  const bool all_plain =
      std::all_of(members.begin(), members.end(),
                  [](const Member& m) { return IsPlainKey(m.key); });
  for (const Member& member : members) {
    if (HasTokenWord(member.key)) {
      QUARN_FUZZ_CHECK(!Contains(masked, member.marker),
                       "the value of a key holding \"token\" is masked");
    } else if (all_plain) {
      QUARN_FUZZ_CHECK(Contains(masked, member.marker),
                       "a value behind another key is kept");
    }
  }
}

// Whether masking `secret` can leave or make an occurrence of it: one made
// of the replacement's own characters.
bool MaskableSecret(const std::string& secret) {
  return !secret.empty() && secret.find_first_of("<>") == std::string::npos &&
         std::string_view("<redacted>").find(secret) == std::string_view::npos;
}

// Mode 3: SentSecrets holds what the header says, longest first, and
// MaskSentSecrets hides each in a reply that echoes them all.
void CheckSentSecrets(const std::vector<std::string>& pieces) {
  quarn::RequestContext request;
  request.http_method = quarn::POST;
  request.url = pieces[0];
  for (size_t i = 1; i + 1 < pieces.size(); i += 2) {
    request.headers.emplace_back(pieces[i], pieces[i + 1]);
  }
  // An unpaired last piece is a secret of the body.
  std::vector<std::string> body_secrets;
  if (pieces.size() % 2 == 0) body_secrets.push_back(pieces.back());
  const std::vector<std::string> secrets =
      quarn::invalidations::internal::SentSecrets(request, body_secrets);
  QUARN_FUZZ_CHECK(
      std::is_sorted(secrets.begin(), secrets.end(),
                     [](const std::string& a, const std::string& b) {
                       return a.size() > b.size();
                     }),
      "secrets come longest first");
  const auto held = [&](const std::string& value) {
    return std::find(secrets.begin(), secrets.end(), value) != secrets.end();
  };

  std::vector<std::string> sent;
  for (const std::string& secret : body_secrets) {
    if (!secret.empty()) sent.push_back(secret);
  }
  for (const auto& [name, value] : request.headers) {
    const std::string lower = absl::AsciiStrToLower(name);
    if (Contains(lower, "authorization")) {
      const size_t blank = value.find(' ');
      sent.push_back(blank == std::string::npos ? value
                                                : value.substr(blank + 1));
    } else if (Contains(lower, "key") || Contains(lower, "token")) {
      sent.push_back(value);
    }
  }
  const size_t query = request.url.find('?');
  if (query != std::string::npos) {
    size_t start = query + 1;
    while (start <= request.url.size()) {
      const size_t end =
          std::min(request.url.find('&', start), request.url.size());
      const std::string pair = request.url.substr(start, end - start);
      const size_t equals = pair.find('=');
      if (equals != std::string::npos && equals + 1 < pair.size()) {
        sent.push_back(pair.substr(equals + 1));
      }
      start = end + 1;
    }
  }
  std::string echo = "error: ";
  for (const std::string& value : sent) {
    QUARN_FUZZ_CHECK(held(value), "a value the request sent is a secret");
    echo += value + " | ";
  }
  const std::string masked = MaskSentSecrets(echo, secrets);
  for (const std::string& value : sent) {
    if (MaskableSecret(value)) {
      QUARN_FUZZ_CHECK(!Contains(masked, value), "an echoed secret is masked");
    }
  }
}

// Mode 4: a form pair whose key is plainly a token's keeps no secret in its
// value, wherever it stands: in a JSON key or value, in quotes, after any
// text. Stated from outside the masker: the text is cut at every '&', a
// piece's key is what comes before its first '=', and its value runs to the
// first ',', ';', '}', ']', quote or white space.
void CheckPlantedSecret(std::string_view rest) {
  static constexpr std::string_view kSecret = "Pl4ntedS3cr3tZq9";
  const size_t marker = rest.find('\xff');
  if (marker == std::string_view::npos) return;
  std::string reply(rest);
  reply.replace(marker, 1, kSecret);
  // Only a secret that can come from nowhere else is traced.
  if (reply.find(kSecret, reply.find(kSecret) + 1) != std::string::npos) {
    return;
  }
  const std::string masked = MaskSecretsInReply(reply);
  for (std::string_view piece : quarn::fuzz::SplitAll(reply, '&')) {
    const size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = piece.substr(0, equals);
    const bool plain_key = std::all_of(key.begin(), key.end(), [](char c) {
      return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '_' ||
             c == '.' || c == '-';
    });
    if (!plain_key || !HasTokenWord(key)) continue;
    const std::string_view value = piece.substr(equals + 1);
    if (value.substr(0, value.find_first_of(",;}]\"' \t\n\v\f\r"))
            .find(kSecret) != std::string_view::npos) {
      QUARN_FUZZ_CHECK(!Contains(masked, std::string(kSecret)),
                       "a secret after a plain token key is masked");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  switch (data[0] % 5) {
    case 0: {
      const std::string reply(rest);
      const std::string masked = MaskSecretsInReply(reply);
      // (A key may also spell the word in JSON escapes: "\u0074oken".)
      if (!HasTokenWord(reply) && !Contains(reply, "\\u")) {
        QUARN_FUZZ_CHECK(masked == reply, "a reply without a key is kept");
      }
      const std::string secret = MaskSecret(reply);
      QUARN_FUZZ_CHECK(
          reply.empty()       ? secret.empty()
          : reply.size() < 16 ? secret == "<redacted>"
                              : secret == reply.substr(0, 4) + "...<redacted>",
          "MaskSecret keeps at most the first 4 bytes of a long secret");
      break;
    }
    case 1:
    case 2:
      CheckBuiltReply(Pieces(rest), data[0] % 5 == 1);
      break;
    case 3:
      CheckSentSecrets(Pieces(rest));
      break;
    default:
      CheckPlantedSecret(rest);
      break;
  }
  return 0;
}
