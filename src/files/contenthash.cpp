#include "files/contenthash.h"

#include <QtEndian>
#include <algorithm>
#include <new>
#include <xxhash.h>

BlockHashes::BlockHashes(qint64 size)
    : hashes(std::size_t((std::max<qint64>(size, 0) + BlockBytes - 1) / BlockBytes))
{
}

void BlockHashes::set(qint64 block, quint64 hash)
{
    if (std::size_t(block) >= hashes.size())
        hashes.resize(std::size_t(block) + 1);
    hashes[std::size_t(block)] = qToLittleEndian(hash);
}

quint64 BlockHashes::combined() const
{
    return XXH3_64bits(hashes.data(), hashes.size() * sizeof(quint64));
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
    : table(table), next(offset), state(std::make_unique<State>())
{
    Q_ASSERT(offset % BlockHashes::BlockBytes == 0);
    XXH3_64bits_reset(state->xxh);
}

BlockHasher::~BlockHasher() = default;

void BlockHasher::add(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const qint64 room = BlockHashes::BlockBytes - next % BlockHashes::BlockBytes;
        const QByteArrayView part = bytes.first(qsizetype(std::min<qint64>(room, bytes.size())));
        XXH3_64bits_update(state->xxh, part.data(), std::size_t(part.size()));
        next += part.size();
        bytes = bytes.sliced(part.size());
        if (next % BlockHashes::BlockBytes == 0) {
            table.set(next / BlockHashes::BlockBytes - 1, XXH3_64bits_digest(state->xxh));
            XXH3_64bits_reset(state->xxh);
        }
    }
}

void BlockHasher::finish()
{
    if (next % BlockHashes::BlockBytes == 0)
        return;
    table.set(next / BlockHashes::BlockBytes, XXH3_64bits_digest(state->xxh));
}

quint64 contentHash(QByteArrayView bytes)
{
    BlockHashes table(bytes.size());
    BlockHasher hasher(table, 0);
    hasher.add(bytes);
    hasher.finish();
    return table.combined();
}
