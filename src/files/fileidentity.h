#pragma once

#include <QtGlobal>

// What a file held when it was read or written: its size, its modification time and the hash
// of its bytes (BlockHashes), by which a later look tells whether it still holds them; and
// where it is held, its device and inode, which every name of the file shares.
struct FileIdentity {
    qint64 size = -1;
    qint64 modifiedNs = 0; // since the epoch
    quint64 contentHash = 0;
    quint64 device = 0; // 0 with the inode where they are not known
    quint64 inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
