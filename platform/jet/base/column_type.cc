#include "platform/jet/base/column_type.h"

namespace zorpa::jet {

bool IsKnownColumnType(uint8_t code) {
  return (code >= 0x01 && code <= 0x0D) || (code >= 0x0F && code <= 0x14);
}

std::string_view ColumnTypeName(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean: return "Oui/Non";
    case ColumnType::kByte: return "Octet";
    case ColumnType::kInteger: return "Entier";
    case ColumnType::kLong: return "Entier long";
    case ColumnType::kCurrency: return "Monétaire";
    case ColumnType::kSingle: return "Réel simple";
    case ColumnType::kDouble: return "Réel double";
    case ColumnType::kDateTime: return "Date/Heure";
    case ColumnType::kBinary: return "Binaire";
    case ColumnType::kText: return "Texte";
    case ColumnType::kOle: return "Objet OLE";
    case ColumnType::kMemo: return "Mémo";
    case ColumnType::kGuid: return "N° de réplication";
    case ColumnType::kDecimal: return "Décimal";
    case ColumnType::kComplex: return "Complexe";
    case ColumnType::kBigInt: return "Grand nombre";
    case ColumnType::kExtendedDate: return "Date/heure étendue";
    case ColumnType::kUnknown0D:
    case ColumnType::kUnknown11: return "Binaire (système)";
  }
  return "Inconnu";
}

}  // namespace zorpa::jet
