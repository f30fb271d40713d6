#pragma once

#include "codec/textencoding.h"
#include "files/fileidentity.h"
#include "textmodel/textstore.h"

#include <QString>
#include <optional>

// A note file decoded into a text store for an editor to adopt, with the file's encoding and
// its identity as read (the size and modification time at the open, the hash of the bytes).
struct LoadedNote {
    TextStore store;
    TextEncoding encoding = TextEncoding::System;
    FileIdentity identity;
};

// Reads and decodes a note file; nullopt where it cannot be read or decoded (see
// decodeNoteText), the file changes while it is read, or the memory it needs cannot be had. Each
// allocation is first taken from one budget of what the process could still get when the load
// began (MemoryBudget): one beyond it may not fail but bring the kernel's out-of-memory killer,
// which would end every tab. Never throws.
std::optional<LoadedNote> loadNoteFile(const QString& path);
