// A new, empty database made from our own code: the header page, the global
// usage map, and the four system tables the Jet engine itself puts in a new
// file (MSysObjects, MSysACEs, MSysQueries, MSysRelationships) with their
// usage maps, their index roots and the rows of the catalog and permissions.
#pragma once

#include "platform/jet/base/ole_date.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/file/env.h"
#include "platform/jet/base/format.h"
#include "platform/jet/file/pager.h"
#include "platform/jet/base/status.h"

namespace zorpa::jet {

struct CreateOptions {
  JetVersion version = JetVersion::kJet4;
  Env* env = nullptr;         // Env::Default() when null
  double creation_date = 0;   // OLE date of the catalog rows and the header; 0 = now
  // Jet 4: the LCID of the file's sort order, given to the system tables'
  // columns too, as the Jet engine does on a system of that language (1036
  // on a French one). Jet 3 files always get 1033.
  uint16_t sort_order = 0x0409;
  // Jet 4: the version of that order, 0 for the legacy General order, 1 for
  // the General order of Access 2010 and later.
  uint8_t sort_version = 0;
  // 0 for a .mdb of `version`; else an .accdb (Jet 4's pages) of that
  // version byte: kAce2007, kAce2010 or kAce2016. It adds the ACE engine's
  // tables: MSysComplexColumns and the MSysComplexType_ templates, and from
  // 2010 on MSysResources with its attachment column and hidden table.
  uint32_t ace_version = 0;
};

// CreateOptions for a new .accdb as Access makes it: from 2010 on its text
// columns follow the General order of Access 2010, as Access's own default.
CreateOptions AccdbOptions(uint32_t ace_version);

// The file's version byte in the header: « Standard ACE DB », then this.
inline constexpr uint32_t kAce2007 = 2, kAce2010 = 3, kAce2016 = 5;

// Writes the new database at `path` and makes it durable. Refuses, with a
// clear message, to replace an existing file.
Status CreateDatabase(const std::string& path, const CreateOptions& options = {});

// The pages of a new empty database, page 0 first.
Result<std::vector<Page>> BuildEmptyDatabase(const CreateOptions& options);
Result<std::vector<Page>> BuildEmptyDatabase(JetVersion version, double creation_date, uint16_t sort_order = 0x0409,
                                             uint8_t sort_version = 0);

// Page 1 of a new file of `page_count` pages, all in use: the global map
// (pages beyond the file free) and the row Jet puts after it.
Result<Page> BuildGlobalMapPage(const Format& format, uint32_t page_count);

}  // namespace zorpa::jet
