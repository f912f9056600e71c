// Rewriting a whole file through another page codec, into a new file beside
// it: how a password is set, changed or removed on an .accdb file, where a
// password means every page encrypted with a key of its own, and how any
// whole-file rewrite (a compaction, say) keeps or changes a file's encryption.
//
// The steps, each of which leaves the user's file as it was until the last:
//   1. RewritePathFor: a name beside the file that no file has (same folder,
//      so that the rename is one step of one file system), the file being
//      the one a symbolic link names (Env::FileBehind), so that the link
//      keeps naming it instead of being replaced by the new file;
//   2. WritePagesThrough: the new file made there (exclusive create), page 0
//      as given, every other page as the source reads it, encoded through the
//      new codec, with the old file's permission bits; synced with
//      its folder entry; then read back through the
//      codec its own page 0 and the new password give, and compared page by
//      page with the source;
//   3. the caller checks the new file as a database (zorpa-db check's walk);
//   4. ReplaceWithRewrite: renamed over the old name in one step, the folder
//      synced.
// Killed at any point, the path names the old file or the new one, whole;
// what a kill leaves is at most a rewrite file beside it, never at its name.
#pragma once

#include <span>
#include <string>

#include "platform/jet/base/secret.h"
#include "platform/jet/file/env.h"
#include "platform/jet/file/page_codec.h"
#include "platform/jet/file/pager.h"

namespace zorpa::jet {

struct PageRewrite {
  // Page 0 of the new file, whole, as stored (its description of the encryption included).
  std::span<const uint8_t> page0;
  // How pages 1… are stored in the new file (null: plain).
  const PageCodec* codec = nullptr;
  // Gives the new file's password when it is read back (none for a plain file).
  PasswordPrompt reopen;
};

// A path in the folder of `path` that names no file yet: `path`, a dot,
// random hex digits and « .reecriture ».
Result<std::string> RewritePathFor(Env* env, const std::string& path);

// Writes the new file at `new_path` from `source` (which must not change
// meanwhile: the caller holds its write lock) as described above. On any
// failure the new file is removed and the error told.
Status WritePagesThrough(Pager& source, Env* env, const std::string& new_path, const PageRewrite& rewrite);

// Gives the new file the old one's name, in one step, and makes it durable.
// `*replaced` tells whether the name is the new file's, even on failure: a
// folder that cannot be synced after the rename leaves the new file in
// place, and the error says so.
Status ReplaceWithRewrite(Env* env, const std::string& new_path, const std::string& path, bool* replaced);

}  // namespace zorpa::jet
