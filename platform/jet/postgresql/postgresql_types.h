// The PostgreSQL type of each Access type, and what it loses:
//   Yes/No boolean NOT NULL      Byte smallint CHECK 0–255     Integer smallint
//   Long integer (AutoNumber: an identity numbered on from the file's counter)
//   Currency numeric(19,4)       Decimal(p,s) numeric(p,s)     Large Number bigint
//   (a calculated Decimal, of no fixed scale: numeric)
//   Single real                  Double double precision
//   Date timestamp(3)            extended date timestamp(6), a tenth of a microsecond lost
//   Text(n) varchar(n)           Memo text                     GUID uuid
//   OLE, Binary bytea
#pragma once

#include <string>
#include <vector>

#include "platform/jet/migrate/migration_plan.h"

namespace zorpa::jet::postgresql {

// The type as CREATE TABLE writes it, without NOT NULL, identity or CHECK.
std::string PostgresType(const migrate::PlannedColumn& column);
// A CHECK the type needs on `quoted_name` (Byte: 0 to 255), or "".
std::string TypeCheck(const migrate::PlannedColumn& column, const std::string& quoted_name);
// Digits of a second's fraction the column's type keeps.
int DateDigits(ColumnType type);
// The columns that PostgreSQL cannot hold exactly.
std::vector<migrate::LossNote> TypeLosses(const migrate::MigrationPlan& plan);

}  // namespace zorpa::jet::postgresql
