// A Jet 4 file of our own holding the tables that complex columns are made
// of, as an .accdb keeps them (in an .accdb, beside the engine's own
// MSysComplexColumns and templates): MSysComplexColumns, the flat tables f_… with
// their foreign keys, and a table « Fiches » whose columns « pj » (attachments)
// and « mots » (multiple values, Text) hold the ids. The columns are Long
// here, our writer knowing no other way to store a 4-byte id; what reads them
// goes by MSysComplexColumns, not by the type.
//   Fiches:  n (primary key)  pj  mots
//            1                10   20     pj: a.txt "un", b.jpg "\xFF\xD8 deux"  mots: rouge;vert
//            2                11   21     pj: a.txt "trois"                      mots: bleu
//            3                12   22     pj: none                               mots: none
#pragma once

#include "platform/jet/db/database.h"

namespace zorpa::jet::testing {

inline constexpr char16_t kAttachmentsFlatTable[] = u"f_0123456789ABCDEF0123456789ABCDEF_pj";
inline constexpr char16_t kWordsFlatTable[] = u"f_FEDCBA9876543210FEDCBA9876543210_mots";

// Adds those tables and rows to `db`, inside the pager's current write.
Status AddComplexColumnTables(Database& db);

}  // namespace zorpa::jet::testing
