// The copies that a compaction in place makes beside its file, named after
// it and the process making them, and what is done with those a killed
// compaction left: the next compaction of that file removes them.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace zorpa::jet {

// FICHIER.compactage-PID, beside the file.
std::string CompactionCopyPath(const std::string& database_path, pid_t pid);

// Removes, in the file's folder, the copies (and their journals) whose
// process is gone: only names of exactly that pattern for that file, only
// regular files, a link never followed. Returns one French line for each
// leftover, said removed or, when it could not be, said so.
std::vector<std::string> RemoveLeftoverCopies(const std::string& database_path);

}  // namespace zorpa::jet
