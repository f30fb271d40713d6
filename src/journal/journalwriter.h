#pragma once

#include "journal/journalfile.h"
#include "journal/journalrecords.h"
#include "textmodel/textstore.h"

#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Keeps the recovery journal of one editor: its edits since the text was last in its file,
// written on a thread of its own and flushed to disk within a fraction of a second of the
// edit, so that whatever ends the process, the text can be put back at the next start.
//
// The user-interface thread only hands edits over; nothing it does waits for the disk. A
// journal that cannot be written (no state folder, a full disk) stops being written and never
// disturbs typing; it is tried again whole at the next edit.
class JournalWriter
{
public:
    // A journal for a file whose text, the base, is as `header` tells; `base` is the base text
    // when the journal is to hold it. No file is written before the first edit.
    JournalWriter(JournalHeader header, std::optional<TextStore::Original> base);
    // Goes on with an orphan journal taken over, after its whole records.
    explicit JournalWriter(JournalFile::Orphan&& orphan);
    // Writes what is still pending and lets the file go: the journal stays for the next start.
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Units [from, from + removed) of the text became `units`.
    void addEdit(qint64 from, qint64 removed, QString units);
    // The file has been written with the text: the journal is removed.
    void remove();
    // Waits until every edit handed over so far has been written, or has failed to be; true
    // when written. For tests and for the end of a session.
    bool waitWritten();
    // Tests: called on the writer's thread after each flush with the number of edits on disk.
    void setFlushListener(std::function<void(qint64)> listener);

    // Lets a writer go without waiting for its disk (see StateDiskWork): it writes what is
    // pending and keeps the journal (Keep), or removes it (Remove, once its file is written).
    enum class Retirement { Keep, Remove };
    static void retire(std::unique_ptr<JournalWriter> writer, Retirement retirement);

    // A journal grows by its edits until they are worth this much more than a snapshot of the
    // changed ranges would be; it is then written anew as that snapshot.
    static constexpr qint64 kCompactAfterBytes = qint64(1) << 20;
    // Edits that arrive within this time of the first one are written together.
    static constexpr int kGatherMs = 200;

private:
    struct Edit {
        qint64 from;
        qint64 removed;
        QString units;
    };
    void run();
    bool write(std::vector<Edit>& edits);
    bool rewrite();

    JournalHeader m_header;
    std::optional<TextStore::Original> m_base;
    PatchedText m_text;
    JournalFile::Locked m_journal;
    qint64 m_written = 0;       // bytes of the file
    qint64 m_appended = 0;      // bytes of edits since the last whole write
    bool m_needsRewrite = true; // the file is missing or not to be trusted past `written`
    bool m_failed = false;      // the text could not follow an edit: the journal is dropped

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_flushed;
    std::vector<Edit> m_pending;
    qint64 m_handedOver = 0;
    qint64 m_done = 0;   // edits written or failed
    qint64 m_onDisk = 0; // edits written
    bool m_stopping = false;
    bool m_removing = false;
    std::function<void(qint64)> m_listener;
    std::thread m_thread;
};
