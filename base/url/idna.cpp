// domain to ASCII through ICU's UTS #46 implementation.

#include <unicode/uidna.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/url/host.h"
#include "base/url/url.h"

namespace base::url {

namespace {

Unexpected<ParseError> failure(const char* message) { return Unexpected{ParseError{message}}; }

// The UTS #46 processor configured as domain to ASCII wants it with beStrict false:
// CheckBidi, CheckJoiners and nontransitional processing on; UseSTD3ASCIIRules off. ICU has no
// switch for CheckHyphens and VerifyDnsLength: their errors are masked out below.
// The UIDNA object is immutable and safe to share between threads.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII,
                        &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// CheckHyphens (false): the hyphen rules.
// VerifyDnsLength (false): empty labels and the length limits.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                         UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                         UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// Without an early exit, so that the loop vectorises: hosts are short and nearly always ASCII.
bool is_ascii(std::string_view text) {
  unsigned char all = 0;
  for (char c : text) all |= static_cast<unsigned char>(c);
  return all < 0x80;
}

// Whether a label of domain (strictly split on U+002E (.)) starts with "xn--", ignoring ASCII case.
bool has_punycode_label(std::string_view domain) {
  for (std::size_t begin = 0; begin <= domain.size();) {
    const std::string_view label = domain.substr(begin, 4);
    if (label.size() == 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
        label[3] == '-')
      return true;
    const std::size_t dot = domain.find('.', begin);
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  return false;
}

Result<std::string, ParseError> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return failure("invalid host: IDNA is unavailable");
  if (domain.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return failure("invalid host: domain too long");
  std::string output(domain.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                               output.data(), static_cast<std::int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      output.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0)
      return failure("invalid host: IDNA failure");
    output.resize(static_cast<std::size_t>(length));
    return output;
  }
  return failure("invalid host: IDNA failure");
}

}  // namespace

// https://url.spec.whatwg.org/#concept-domain-to-ascii
Result<std::string, ParseError> domain_to_ascii(std::string_view domain) {
  // 1. Let result be the result of running Unicode ToASCII with domain_name set to domain,
  //    CheckHyphens set to beStrict, CheckBidi set to true, CheckJoiners set to true,
  //    UseSTD3ASCIIRules set to beStrict, Transitional_Processing set to false,
  //    VerifyDnsLength set to beStrict, and IgnoreInvalidPunycode set to false.
  //    If beStrict is false, domain is an ASCII string, and strictly splitting domain on U+002E
  //    (.) does not produce any item that starts with an ASCII case-insensitive match for "xn--",
  //    this step is equivalent to ASCII lowercasing domain.
  std::string result;
  if (is_ascii(domain) && !has_punycode_label(domain)) {
    result.assign(domain);
    for (char& c : result) c = static_cast<char>(c + (c >= 'A' && c <= 'Z' ? 'a' - 'A' : 0));
  } else {
    auto converted = uts46_to_ascii(domain);
    // 2. If result is a failure value, domain-to-ASCII validation error, return failure.
    if (!converted.has_value()) return converted;
    result = std::move(converted).value();
  }
  // 3. If result is the empty string, domain-to-ASCII validation error, return failure.
  if (result.empty()) return failure("invalid host: empty domain");
  // 4. If result contains a forbidden domain code point, domain-invalid-code-point validation
  //    error, return failure.
  bool forbidden = false;
  for (char c : result) forbidden |= is_forbidden_domain_code_point(static_cast<unsigned char>(c));
  if (forbidden) return failure("invalid host: forbidden code point");
  // 5. Return result.
  return result;
}

}  // namespace base::url
