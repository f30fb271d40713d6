#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <memory>
#include <vector>

// A fast hash of a file's bytes, which tells whether a file still holds the bytes it was read
// from (it is no defence against someone who crafts a collision). Parts of a file read on
// different threads hash it side by side: XXH3-64 of each block of kBlockBytes, counted from the
// file's first byte, then XXH3-64 of those hashes in order, as little-endian 64-bit values.
class BlockHashes
{
public:
    static constexpr qint64 kBlockBytes = qint64(1) << 20;

    // Room for the blocks of `size` bytes, so that threads can fill distinct blocks at once.
    explicit BlockHashes(qint64 size = 0);

    // Grows when the block lies beyond the room made; only one thread may fill it then.
    void set(qint64 block, quint64 hash);
    // The hash of the content, once every block has been set.
    quint64 combined() const;

private:
    std::vector<quint64> m_hashes;
};

// Hashes consecutive bytes from a block boundary on, block by block, into a BlockHashes.
class BlockHasher
{
public:
    // `offset` must be a multiple of kBlockBytes.
    BlockHasher(BlockHashes& table, qint64 offset);
    ~BlockHasher();
    BlockHasher(const BlockHasher&) = delete;
    BlockHasher& operator=(const BlockHasher&) = delete;

    void add(QByteArrayView bytes);
    // Hashes the last block, when bytes of it are pending; call once, after the last bytes.
    void finish();
    // The offset of the next byte.
    qint64 offset() const { return m_next; }

private:
    struct State;
    BlockHashes& m_table;
    qint64 m_next;
    std::unique_ptr<State> m_state;
};

// The hash of a content held whole.
quint64 contentHash(QByteArrayView bytes);
