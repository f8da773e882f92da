/*
 * Runs disposition_of over a table of header values and compares each answer with the expected
 * Disposition. The rows pin down one rule: a missing or blank header, or a type that is exactly
 * inline in any letter case, gives Inline, and the other rows give Attachment. Parameters after
 * the semicolon do not change the answer.
 */
#include <gtest/gtest.h>

#include "base/content_disposition.h"

namespace base {
namespace {

struct DispositionCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // or underscores.
  const char* name;
  // nullopt is a header that was not sent, kept apart from one sent empty.
  std::optional<std::string_view> header;
  Disposition expected;
};

const DispositionCase kCases[] = {
    {"Absent", std::nullopt, Disposition::Inline},
    {"Empty", "", Disposition::Inline},
    {"OnlySpaces", " \t ", Disposition::Inline},
    {"Inline", "inline", Disposition::Inline},
    {"InlineWithFilename", "inline; filename=\"a.html\"", Disposition::Inline},
    {"InlineAnyCase", " InLiNe ;filename=a", Disposition::Inline},
    {"Attachment", "attachment", Disposition::Attachment},
    {"AttachmentWithFilename", "attachment; filename=\"upload.html\"", Disposition::Attachment},
    {"AttachmentAnyCase", "ATTACHMENT;filename*=UTF-8''a.html", Disposition::Attachment},
    {"AttachmentSpacesAround", "\t attachment \t; x=y", Disposition::Attachment},
    // RFC 6266: an unknown type is handled as attachment.
    {"UnknownType", "form-data; name=x", Disposition::Attachment},
    // No type at all, only a parameter: no "inline" to go by.
    {"OnlyAFilename", "filename=a.html", Disposition::Attachment},
    {"QuotedType", "\"inline\"", Disposition::Attachment},
    {"TwoHeadersJoined", "inline, attachment", Disposition::Attachment},
    {"InlineWithTrailingGarbage", "inline x", Disposition::Attachment},
};

class ContentDisposition : public ::testing::TestWithParam<DispositionCase> {};

TEST_P(ContentDisposition, ShowsOnlyWhatIsInline) {
  EXPECT_EQ(disposition_of(GetParam().header), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Base, ContentDisposition, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace base
