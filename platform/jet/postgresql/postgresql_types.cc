#include "platform/jet/postgresql/postgresql_types.h"

namespace zorpa::jet::postgresql {

using migrate::PlannedColumn;

std::string PostgresType(const PlannedColumn& column) {
  switch (column.type) {
    case ColumnType::kBoolean: return "boolean";
    case ColumnType::kByte:
    case ColumnType::kInteger: return "smallint";
    case ColumnType::kLong: return "integer";
    case ColumnType::kBigInt: return "bigint";
    case ColumnType::kCurrency: return "numeric(19,4)";
    case ColumnType::kDecimal:
      // Access keeps precisions of 1 to 28. A calculated column's result says none, its values
      // each of their own scale: numeric without a typmod keeps every one of them exactly.
      if (column.precision == 0) return "numeric";
      return "numeric(" + std::to_string(column.precision) + "," + std::to_string(column.scale) + ")";
    case ColumnType::kSingle: return "real";
    case ColumnType::kDouble: return "double precision";
    case ColumnType::kDateTime: return "timestamp(3)";
    case ColumnType::kExtendedDate: return "timestamp(6)";
    case ColumnType::kText: return column.max_chars > 0 ? "varchar(" + std::to_string(column.max_chars) + ")" : "text";
    case ColumnType::kMemo: return "text";
    case ColumnType::kGuid: return "uuid";
    default: return "bytea";  // Binary, OLE, and the codes only system tables use
  }
}

std::string TypeCheck(const PlannedColumn& column, const std::string& quoted_name) {
  if (column.type == ColumnType::kByte) return quoted_name + " BETWEEN 0 AND 255";
  return "";
}

int DateDigits(ColumnType type) {
  if (type == ColumnType::kDateTime) return 3;
  if (type == ColumnType::kExtendedDate) return 6;
  return 0;
}

std::vector<migrate::LossNote> TypeLosses(const migrate::MigrationPlan& plan) {
  std::vector<migrate::LossNote> losses;
  bool dates = false;
  for (const migrate::PlannedTable& table : plan.tables) {
    for (const PlannedColumn& column : table.columns) {
      dates = dates || column.type == ColumnType::kDateTime;
      if (column.type == ColumnType::kExtendedDate) {
        losses.push_back({table.source_name, column.source_name,
                          "Date/heure étendue en timestamp(6) : le septième chiffre de la fraction de seconde "
                          "(les dixièmes de microseconde) est arrondi"});
      }
    }
  }
  // A Date is a fraction of a day, which a few programs fill finer than timestamp(3) keeps.
  if (dates) {
    losses.push_back({u"", u"", "les dates sont gardées à la milliseconde près (Access les tient en nombre à virgule)"});
  }
  return losses;
}

}  // namespace zorpa::jet::postgresql
