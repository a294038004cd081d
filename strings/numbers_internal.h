// Internals of the number utilities, shared with ParseDoubleRange and with
// the tests. The public parsers and formatters take a fast road through the
// standard library's exact conversions (std::from_chars, std::to_chars)
// wherever those give the C library's results byte for byte, and the C
// library's road everywhere else. The C library's road is declared here so
// that the tests can hold the two against each other.
#ifndef QUARN_STRINGS_NUMBERS_INTERNAL_H_
#define QUARN_STRINGS_NUMBERS_INTERNAL_H_

#include <cstddef>
#include <cstdint>

namespace quarn {
namespace numbers_internal {

// True when the standard library's floating-point conversions give the C
// library's results: the current locale's decimal point is "." and the
// rounding mode is to nearest. In another locale the C library reads and
// writes its own decimal point; in another rounding mode it rounds both ways
// differently. A few nanoseconds; asked on every call, since both can change
// at any time.
bool FloatConversionsMatchCLibrary();

// What strtod(text, &end) returns and where it stops, for a text that is
// terminated at `text_end` (*text_end == '\0'; a NUL before it ends the text
// as well).
// REQUIRES: `text` <= `text_end`, `end` not null.
double StrToD(const char* text, const char* text_end, const char** end);

// The C library's roads of the public functions of the same name
// (numbers.h), which they take whenever their fast road does not apply.
// CLibraryParseSigned<T> is ParseInt32OrDefault and its siblings for a signed
// T (strtoll, then saturated to T); CLibraryParseUnsigned<T> those for an
// unsigned T (strtoull, a '-' negating modulo 2^bits of T). Instantiated for
// the 32- and 64-bit types only.
template <typename Signed>
Signed CLibraryParseSigned(const char* text, size_t len, Signed default_value,
                           int base);
template <typename Unsigned>
Unsigned CLibraryParseUnsigned(const char* text, size_t len,
                               Unsigned default_value, int base);
double CLibraryParseDoubleOrDefault(const char* text, double default_value);
char* CLibraryDoubleToBuffer(double value, char* buffer);
char* CLibraryFloatToBuffer(float value, char* buffer);

extern template int32_t CLibraryParseSigned<int32_t>(const char*, size_t,
                                                     int32_t, int);
extern template int64_t CLibraryParseSigned<int64_t>(const char*, size_t,
                                                     int64_t, int);
extern template uint32_t CLibraryParseUnsigned<uint32_t>(const char*, size_t,
                                                         uint32_t, int);
extern template uint64_t CLibraryParseUnsigned<uint64_t>(const char*, size_t,
                                                         uint64_t, int);

}  // namespace numbers_internal
}  // namespace quarn

#endif  // QUARN_STRINGS_NUMBERS_INTERNAL_H_
