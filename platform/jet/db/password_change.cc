#include "platform/jet/db/password_change.h"

#include "platform/jet/file/database_password.h"

namespace zorpa::jet {

bool HasPassword(Database& db) { return db.pager().header().has_password; }

Status SetPassword(Database& db, const Secret& password) {
  // In a .accdb a password means encrypting every page, not a header field.
  if (db.pager().header().ace())
    return Status::NotSupported("le mot de passe d'une base .accdb chiffre toutes ses pages : il se pose, se "
                                "change et se retire en réécrivant toute la base (zorpa-db mot-de-passe)");
  Status s = db.Write([&]() -> Status {
    ZORPA_ASSIGN_OR_RETURN(Page * page0, db.pager().Modify(0));
    return WriteDatabasePassword(*page0, password);
  });
  if (!s.ok()) return s;
  return db.pager().RereadHeader();
}

}  // namespace zorpa::jet
