#pragma once

// Files that this program writes (the site's cookies and storage, caches, icon files) are the
// user's alone: folders 0700, files 0600, whatever the user's file mode creation mask says
// for other programs.

#include <sys/types.h>

#include <optional>
#include <string>

#include "base/result.h"

namespace base {

// From now on every file and folder this process creates, and the processes it starts that
// are part of it (the web engine's), has no group or other permissions: the creation mask
// gains 077. Idempotent; the mask the process started with is kept for programs it starts.
void make_created_files_private();

// The creation mask the process started with, for a program it starts that is not part of it
// (a browser); absent while make_created_files_private has not run.
std::optional<mode_t> creation_mask_for_children();

// Makes `path` a folder only the user can enter: creates it (and missing parents, 0700, as the
// XDG base-directory rules ask) or, when the user's folder is already there, takes group and
// other permissions from it (its contents then are out of others' reach too). Fails with a
// message for a path that is not a folder, not the user's, or cannot be made.
Result<void, std::string> make_private_folder(const std::string& path);

}  // namespace base
