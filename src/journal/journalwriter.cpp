#include "journal/journalwriter.h"

#include <QDateTime>
#include <chrono>
#include <cstdio>

JournalWriter::JournalWriter(JournalHeader header, std::optional<TextStore::Original> base)
    : header(std::move(header)), base(std::move(base)), text(this->header.baseLength),
      thread([this] { run(); })
{
}

JournalWriter::JournalWriter(JournalFile::Orphan&& orphan)
    : header(orphan.content.header), text(std::move(orphan.content.text)),
      journal(std::move(orphan.journal)), written(orphan.content.wholeBytes), needsRewrite(false)
{
    if (orphan.content.base) {
        const QString& units = *orphan.content.base;
        std::shared_ptr<char16_t[]> copy(new char16_t[std::size_t(units.size())]);
        std::copy_n(units.utf16(), units.size(), copy.get());
        base = TextStore::Original{std::move(copy), {TextStore::Run{0, units.size()}}};
    }
    // Anything after the whole records was cut short: it goes.
    if (::ftruncate(journal.file.get(), off_t(written)) != 0)
        needsRewrite = true;
    thread = std::thread([this] { run(); });
}

JournalWriter::~JournalWriter()
{
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void JournalWriter::addEdit(qint64 from, qint64 removed, QString units)
{
    {
        const std::lock_guard lock(mutex);
        if (stopping)
            return;
        pending.push_back({from, removed, std::move(units)});
        ++handedOver;
    }
    wake.notify_one();
}

void JournalWriter::remove()
{
    {
        const std::lock_guard lock(mutex);
        stopping = true;
        removing = true;
        pending.clear();
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
    JournalFile::remove(journal);
}

bool JournalWriter::waitWritten()
{
    std::unique_lock lock(mutex);
    const qint64 wanted = handedOver;
    flushed.wait(lock, [&] { return done >= wanted || !thread.joinable(); });
    return onDisk >= wanted;
}

void JournalWriter::setFlushListener(std::function<void(qint64)> take)
{
    const std::lock_guard lock(mutex);
    listener = std::move(take);
}

void JournalWriter::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !pending.empty(); });
        if (!stopping)
            wake.wait_for(lock, std::chrono::milliseconds(GatherMs), [this] { return stopping; });
        if (removing)
            break;
        std::vector<Edit> batch = std::exchange(pending, {});
        const bool last = stopping;
        lock.unlock();
        const bool ok = !batch.empty() && write(batch);
        lock.lock();
        done += qint64(batch.size());
        if (ok)
            onDisk = done;
        if (ok && listener)
            listener(onDisk);
        flushed.notify_all();
        if (last && pending.empty())
            break;
    }
    flushed.notify_all();
}

// Brings the text up to the edits and puts them on disk: appended where the file can be
// trusted, else the whole journal written anew.
bool JournalWriter::write(std::vector<Edit>& edits)
{
    if (failed)
        return false;
    try {
        QByteArray records;
        for (const Edit& edit : edits) {
            if (!text.replace(edit.from, edit.removed, edit.units)) {
                // Edits that do not fit the text would make a journal that lies.
                failed = true;
                JournalFile::remove(journal);
                std::fputs("quillmar: the recovery journal lost track of an edit\n", stderr);
                return false;
            }
            JournalRecords::appendEdit(records, edit.from, edit.removed, edit.units);
        }
        appended += records.size();
        if (!needsRewrite && appended > std::max(CompactAfterBytes, text.storedBytes()))
            needsRewrite = true;
        if (!needsRewrite && JournalFile::append(journal, written, records)) {
            written += records.size();
            return true;
        }
        return rewrite();
    } catch (const std::bad_alloc&) {
        needsRewrite = true;
        return false;
    }
}

bool JournalWriter::rewrite()
{
    QByteArray whole;
    if (header.startedMs == 0)
        header.startedMs = QDateTime::currentMSecsSinceEpoch();
    JournalRecords::appendHeader(whole, header);
    if (base && header.baseIncluded)
        base->forEachSpan(
            [&whole](QStringView span) { JournalRecords::appendBaseText(whole, span); });
    JournalRecords::appendSnapshot(whole, text);
    if (!JournalFile::replaceWhole(journal, whole)) {
        needsRewrite = true;
        return false;
    }
    written = whole.size();
    appended = 0;
    needsRewrite = false;
    return true;
}
