#pragma once

#include <QtGlobal>

// What a file held when it was read or written: its size, its modification time and the hash
// of its bytes (BlockHashes), by which a later look tells whether it still holds them.
struct FileIdentity {
    qint64 size = -1;
    qint64 modifiedNs = 0; // since the epoch
    quint64 contentHash = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
