// Files converted from older versions of Access carry column flag bits on
// types they do not belong to: the GUID AutoNumber bit on Text, Date,
// Currency or Integer columns, the AutoNumber bit on an Integer. Our writer
// never makes such a file, so the tests make one with it and then set the
// bytes by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/jet/db/database.h"

namespace zorpa::jet::testing {

// Sets the flags byte of `column`'s descriptor in `table`'s stored
// definition to `flags`, and in Jet 4 its extra-flags byte to `extra` when
// given, inside the write the caller has begun.
Status SetStoredColumnFlags(Database& db, std::u16string_view table, std::u16string_view column, uint8_t flags,
                            std::optional<uint8_t> extra = std::nullopt);

// A new file at `path` of two related tables, its Produits' columns carrying
// bits of other types:
//   Fournisseurs: N° (AutoNumber, key), Nom — rows 1 « Rizerie », 2 « Moulin »
//   Produits: N° (AutoNumber, key), Nom Texte(20) +GUID bit, Stock Entier
//     +GUID bit with the rule >=0, Arrivée Date +GUID bit, Prix Monétaire
//     +GUID bit (and in Jet 4 the Unicode compression bit), Fournisseur Long
//     +GUID bit → Fournisseurs.N° (integrity enforced), Lot Entier
//     +AutoNumber bit, Code GUID that is a true GUID AutoNumber
//   rows 1 (Riz long, 10, 2024-01-05, 2.5, 1, 100), 2 (Pâtes, 0, 2024-02-10,
//   1.2, 2, 200), 3 (Thé vert, 4, 2024-03-15, 3.9, 1, 300), each Code given.
// False, with a failure reported, when it cannot be made.
bool MakeFileWithStrayFlags(const std::string& path, JetVersion version);

}  // namespace zorpa::jet::testing
