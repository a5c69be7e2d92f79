// The check of a disk's file system: what its family met while reading it
// (chains, unreadable directories and FATs, copies that differ, impossible
// entries) and what only the whole volume shows: clusters that two files
// share, files on damaged sectors, allocated clusters no file reaches, and
// deleted files that can still be recovered, and a boot program past the
// disk's end or over a file. It reads, never writes.
#pragma once

#include <d88/check.h>
#include <d88/fs/file_system.h>

#include <vector>

namespace d88::fs {

// Every finding of the volume, errors and warnings, in d88ls's shape with
// the disk left at -1 for the caller to name. Without withRecoverable, the
// deleted files that can be recovered go unnamed, for a caller that counts
// them as no damage and need not pay for their texts.
std::vector<Finding> checkVolume(const Volume& volume, bool withRecoverable = true);

}  // namespace d88::fs
