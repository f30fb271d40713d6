/*
 * Hashes bytes block by block into a table, then hashes the table itself. A hasher carries its
 * running state across add() calls, so the bytes may come in chunks of any size, and finish()
 * stores a last, partial block. The combined hash is meaningful only after that.
 */
#include "files/contenthash.h"

#include <QtEndian>
#include <algorithm>
#include <new>
#include <xxhash.h>

// The division rounds up: one byte takes one block, kBlockBytes + 1 bytes take two, and a zero or
// negative size none.
BlockHashes::BlockHashes(qint64 size)
    : m_hashes(std::size_t((std::max<qint64>(size, 0) + kBlockBytes - 1) / kBlockBytes))
{
}

void BlockHashes::set(qint64 block, quint64 hash)
{
    if (std::size_t(block) >= m_hashes.size())
        m_hashes.resize(std::size_t(block) + 1);
    // combined() hashes the table's raw memory, so a fixed byte order keeps the result equal
    // across machines.
    m_hashes[std::size_t(block)] = qToLittleEndian(hash);
}

quint64 BlockHashes::combined() const
{
    return XXH3_64bits(m_hashes.data(), m_hashes.size() * sizeof(quint64));
}

struct BlockHasher::State {
    State() : xxh(XXH3_createState())
    {
        if (!xxh)
            throw std::bad_alloc();
    }
    ~State() { XXH3_freeState(xxh); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    XXH3_state_t* xxh;
};

BlockHasher::BlockHasher(BlockHashes& table, qint64 offset)
    : m_table(table), m_next(offset), m_state(std::make_unique<State>())
{
    Q_ASSERT(offset % BlockHashes::kBlockBytes == 0);
    XXH3_64bits_reset(m_state->xxh);
}

BlockHasher::~BlockHasher() = default;

void BlockHasher::add(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const qint64 room = BlockHashes::kBlockBytes - m_next % BlockHashes::kBlockBytes;
        const QByteArrayView part = bytes.first(qsizetype(std::min<qint64>(room, bytes.size())));
        XXH3_64bits_update(m_state->xxh, part.data(), std::size_t(part.size()));
        m_next += part.size();
        bytes = bytes.sliced(part.size());
        if (m_next % BlockHashes::kBlockBytes == 0) {
            // m_next is already past the full block, hence the - 1: at kBlockBytes the index is 0.
            m_table.set(m_next / BlockHashes::kBlockBytes - 1, XXH3_64bits_digest(m_state->xxh));
            XXH3_64bits_reset(m_state->xxh);
        }
    }
}

void BlockHasher::finish()
{
    // add() has already stored a block that ends here.
    if (m_next % BlockHashes::kBlockBytes == 0)
        return;
    m_table.set(m_next / BlockHashes::kBlockBytes, XXH3_64bits_digest(m_state->xxh));
}

quint64 contentHash(QByteArrayView bytes)
{
    BlockHashes table(bytes.size());
    BlockHasher hasher(table, 0);
    hasher.add(bytes);
    hasher.finish();
    return table.combined();
}
