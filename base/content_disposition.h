#pragma once

// What a Content-Disposition response header asks of the recipient
// (https://www.rfc-editor.org/rfc/rfc6266#section-4.2): to show the content (inline) or to
// save it (attachment). Sites send "attachment" exactly so that a file someone uploaded is
// never shown in the site's own origin.

#include <optional>
#include <string_view>

namespace base {

enum class Disposition { Inline, Attachment };

// The disposition that `header` (the header's value; several headers joined with ", ")
// asks for. Only "inline" (in any case) is Inline: RFC 6266 has an unknown disposition type
// handled as "attachment", and a value whose type cannot be read is taken the safe way too.
// An absent or empty header asks nothing: Inline.
Disposition disposition_of(std::optional<std::string_view> header);

}  // namespace base
