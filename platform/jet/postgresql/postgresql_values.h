// Values on their way to PostgreSQL and back. Going, each value is written in the input form
// of its column's type, from the same canonical pieces the check compares (canonical_value.h),
// so that what is sent is what the check expects: Currency and Decimal exact, a Date at the
// millisecond, a GUID without its braces, binary as \x and hexadecimal digits. Coming back,
// the text PostgreSQL prints is put in canonical form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/jet/base/status.h"
#include "platform/jet/base/value.h"
#include "platform/jet/migrate/canonical_value.h"
#include "platform/jet/migrate/migration_plan.h"

namespace zorpa::jet::postgresql {

// The value in the input form of the column's type, without any quoting; not for NULL.
std::string ValueText(const Value& value, const migrate::PlannedColumn& column);
// The value as an SQL literal ('…' or NULL), for a DEFAULT or a CHECK.
std::string ValueLiteral(const Value& value, const migrate::PlannedColumn& column);

// Appends the value as one field of COPY's text format: \N for NULL, a backslash, tab,
// newline or carriage return of a text escaped. A text holding the character U+0000, which
// PostgreSQL's text types cannot hold, is refused with the column named.
Status AppendCopyField(const Value& value, const migrate::PlannedColumn& column, std::string* out);

// The canonical form of what PostgreSQL prints for a value of `column` (none for NULL). A text
// that is not of the expected form is kept as it is, so that the check shows it as different.
migrate::CanonicalValue CanonicalFromPostgres(std::optional<std::string_view> text,
                                              const migrate::PlannedColumn& column);

}  // namespace zorpa::jet::postgresql
