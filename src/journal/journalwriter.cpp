/*
 * Journals one editor's edits on a background thread. addEdit() queues an edit under m_mutex and
 * returns; run() gathers the queue into batches, and write() applies each batch to m_text before
 * it appends records to the file or has rewrite() replace the file with a header, an optional base
 * and a snapshot. Once the thread runs, the text, the file and their byte counts are touched only
 * there, or by remove() after the join, so they need no lock. The queue, the counters and the stop
 * flags are shared and do.
 */
#include "journal/journalwriter.h"

#include "journal/statediskwork.h"

#include <QDateTime>
#include <chrono>
#include <cstdio>

// m_thread is the last member declared, so everything run() uses is built before the thread
// starts.
JournalWriter::JournalWriter(JournalHeader header, std::optional<TextStore::Original> base)
    : m_header(std::move(header)), m_base(std::move(base)), m_text(this->m_header.baseLength),
      m_thread([this] { run(); })
{
}

JournalWriter::JournalWriter(JournalFile::Orphan&& orphan)
    : m_header(orphan.content.header), m_text(std::move(orphan.content.text)),
      m_journal(std::move(orphan.journal)), m_written(orphan.content.wholeBytes),
      m_needsRewrite(false)
{
    if (orphan.content.base) {
        const QString& units = *orphan.content.base;
        std::shared_ptr<char16_t[]> copy(new char16_t[std::size_t(units.size())]);
        std::copy_n(units.utf16(), units.size(), copy.get());
        m_base = TextStore::Original{std::move(copy), {TextStore::Run{0, units.size()}}};
    }
    // Anything after the whole records was cut short: it goes.
    if (!JournalFile::cut(m_journal, m_written))
        m_needsRewrite = true;
    // Started only here, as run() must not see m_base or m_needsRewrite while the lines above
    // still set them.
    m_thread = std::thread([this] { run(); });
}

JournalWriter::~JournalWriter()
{
    {
        // m_removing stays false, so run() skips the rest of its gathering wait and writes the
        // pending edits before the join returns.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void JournalWriter::addEdit(qint64 from, qint64 removed, QString units)
{
    {
        const std::lock_guard lock(m_mutex);
        // Once stopping, edits are dropped: the thread may already have taken its last batch.
        if (m_stopping)
            return;
        m_pending.push_back({from, removed, std::move(units)});
        ++m_handedOver;
    }
    m_wake.notify_one();
}

void JournalWriter::remove()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_removing = true;
        m_pending.clear();
    }
    m_wake.notify_all();
    // The join comes before the file is removed, so that a batch still being written cannot touch
    // m_journal at the same time.
    if (m_thread.joinable())
        m_thread.join();
    JournalFile::remove(m_journal);
}

bool JournalWriter::waitWritten()
{
    std::unique_lock lock(m_mutex);
    // Fixed at the call, so edits handed over during the wait do not prolong it. With none handed
    // over it is 0 and the answer is true at once.
    const qint64 wanted = m_handedOver;
    m_flushed.wait(lock, [&] { return m_done >= wanted || !m_thread.joinable(); });
    return m_onDisk >= wanted;
}

void JournalWriter::setFlushListener(std::function<void(qint64)> take)
{
    const std::lock_guard lock(m_mutex);
    m_listener = std::move(take);
}

void JournalWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        // The predicate looks only at m_stopping, so further edits do not cut the gathering short:
        // with 200 ms, edits 50 and 150 ms after the wait begins join the first one's batch.
        if (!m_stopping)
            m_wake.wait_for(lock, std::chrono::milliseconds(kGatherMs),
                            [this] { return m_stopping; });
        if (m_removing)
            break;
        std::vector<Edit> batch = std::exchange(m_pending, {});
        // Read before unlocking: if stopping is set during the write, this stays false and the
        // loop goes round once more for edits queued meanwhile.
        const bool last = m_stopping;
        lock.unlock();
        const bool ok = !batch.empty() && write(batch);
        lock.lock();
        m_done += qint64(batch.size());
        // Takes in batches that failed on the disk earlier: m_text kept their edits, and the
        // rewrite that follows a failure snapshots them.
        if (ok)
            m_onDisk = m_done;
        // Called with m_mutex held, so a listener that calls back into addEdit() or waitWritten()
        // would deadlock.
        if (ok && m_listener)
            m_listener(m_onDisk);
        m_flushed.notify_all();
        if (last && m_pending.empty())
            break;
    }
    m_flushed.notify_all();
}

// Brings the text up to the edits and puts them on disk: appended where the file can be
// trusted, else the whole journal written anew.
bool JournalWriter::write(std::vector<Edit>& edits)
{
    // Never reset: after an edit that did not fit, later batches count as done but not as on disk.
    if (m_failed)
        return false;
    try {
        QByteArray records;
        for (const Edit& edit : edits) {
            if (!m_text.replace(edit.from, edit.removed, edit.units)) {
                // Edits that do not fit the text would make a journal that lies.
                m_failed = true;
                JournalFile::remove(m_journal);
                std::fputs("quillmar: the recovery journal lost track of an edit\n", stderr);
                return false;
            }
            JournalRecords::appendEdit(records, edit.from, edit.removed, edit.units);
        }
        m_appended += records.size();
        // With a snapshot of 3 MiB the file is rewritten once over 3 MiB of edits were appended;
        // with one of 10 KiB, once over 1 MiB were.
        if (!m_needsRewrite && m_appended > std::max(kCompactAfterBytes, m_text.storedBytes()))
            m_needsRewrite = true;
        if (!m_needsRewrite && JournalFile::append(m_journal, m_written, records)) {
            m_written += records.size();
            return true;
        }
        return rewrite();
    } catch (const std::bad_alloc&) {
        m_needsRewrite = true;
        return false;
    }
}

bool JournalWriter::rewrite()
{
    QByteArray whole;
    // Stamped at the first whole write and kept by later ones.
    if (m_header.startedMs == 0)
        m_header.startedMs = QDateTime::currentMSecsSinceEpoch();
    JournalRecords::appendHeader(whole, m_header);
    if (m_base && m_header.baseIncluded)
        m_base->forEachSpan(
            [&whole](QStringView span) { JournalRecords::appendBaseText(whole, span); });
    JournalRecords::appendSnapshot(whole, m_text);
    if (!JournalFile::replaceWhole(m_journal, whole)) {
        m_needsRewrite = true;
        return false;
    }
    m_written = whole.size();
    m_appended = 0;
    m_needsRewrite = false;
    return true;
}

void JournalWriter::retire(std::unique_ptr<JournalWriter> writer, Retirement retirement)
{
    if (!writer)
        return;
    // Shared, as the work is copied; the writer goes with the last copy, on the work's thread.
    StateDiskWork::start(
        [leaving = std::shared_ptr<JournalWriter>(std::move(writer)), retirement]() mutable {
            if (retirement == Retirement::Remove)
                leaving->remove();
            // Dropped inside the work, as StateDiskWork counts it done when this call returns, and
            // the destructor may still have edits to write.
            leaving.reset();
        });
}
