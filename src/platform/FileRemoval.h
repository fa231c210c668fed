// Deleting files and folders without ever following a symbolic link: a link
// is removed as a link, and only real folders are emptied. Every deletion of
// a folder tree goes through here.
#pragma once

#include <QString>

namespace qm {

// Removes the last entry of path: a symbolic link or any other non-folder is
// unlinked itself (a link's target is never touched), a real folder is
// emptied, never following a link met inside it, and then removed. The
// folders above the entry may be reached through links. True when nothing is
// left at path (a missing entry included); false when something could not go.
bool removeWithoutFollowingLinks(const QString& path);

} // namespace qm
