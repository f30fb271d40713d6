// What the recovery journal costs while typing: keystrokes (the key event and its repaint) in
// a 100 MB note of ~80-unit lines and in a 5 MB line, with the journal on and off, median and
// 99th percentile; then a session of 10 000 keystrokes: the journal's size on disk and the CPU
// time its writer thread took; and what 200 stale journals of other files, 1 MB each, add to
// the look for a file's journals that each start and Open makes, with their pages in memory
// and dropped. Run on the offscreen platform; `bench_journal start` runs the last part alone.
#include "journal/journalfile.h"
#include "journal/statefolder.h"
#include "notes/noteeditor.h"
#include "notes/notejournal.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <vector>

namespace
{

double cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

TextStore makeText(qint64 length, bool oneLine)
{
    std::shared_ptr<char16_t[]> units(new char16_t[std::size_t(length)]);
    for (qint64 at = 0; at < length; ++at)
        units[std::size_t(at)] =
            !oneLine && at % 80 == 79 ? u'\n' : (at % 7 == 6 ? u' ' : u'a' + char16_t(at % 26));
    return TextStore::fromBuffer(std::move(units), length);
}

void type(QWidget* widget, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, text);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
    QApplication::sendEvent(widget, &up);
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

struct Figures {
    double median;
    double p99;
};

// Keystrokes in the middle of the text; the journal follows the editor when `journaled`.
Figures keystrokes(qint64 length, bool oneLine, bool journaled, int count)
{
    NoteEditor editor;
    editor.resize(600, 500);
    editor.show();
    editor.setTextStore(makeText(length, oneLine));
    if (journaled)
        editor.journal().follow("/bench/note.txt", FileIdentity{length, 0, 0});
    editor.setSelection(length / 2, length / 2);
    QApplication::processEvents();
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        type(&editor, QStringLiteral("a"));
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    editor.journal().flush();
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::size_t(double(times.size()) * 0.99)]};
}

void typing()
{
    std::printf("%-26s %10s %10s\n", "keystroke, ms", "median", "p99");
    struct Case {
        const char* name;
        qint64 length;
        bool oneLine;
    };
    for (const Case& c : {Case{"100 MB note", qint64(100) << 20, false},
                          Case{"5 MB line", qint64(5) << 20, true}}) {
        for (const bool journaled : {false, true, false, true}) {
            const Figures figures = keystrokes(c.length, c.oneLine, journaled, 1000);
            std::printf("%-12s journal %-5s %10.3f %10.3f\n", c.name, journaled ? "on" : "off",
                        figures.median, figures.p99);
        }
    }

    // A session of 10 000 keystrokes with a line break every 60, in a note of 1 MB.
    NoteEditor editor;
    editor.setTextStore(makeText(qint64(1) << 20, false));
    editor.journal().follow("/bench/session.txt", FileIdentity{qint64(1) << 20, 0, 0});
    const double processBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const double threadBefore = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < 10000; ++i)
        editor.insertPlainText(i % 60 == 59 ? QStringLiteral("\n") : QStringLiteral("k"));
    editor.journal().flush();
    const double writer = (cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processBefore) -
                          (cpuMs(CLOCK_THREAD_CPUTIME_ID) - threadBefore);
    qint64 bytes = 0;
    for (const QFileInfo& file :
         QDir(QString::fromUtf8(StateFolder::path())).entryInfoList(QDir::Files))
        bytes += file.size();
    std::printf("10 000 keystrokes: journal %lld bytes on disk, writer thread %.1f ms of CPU\n",
                qlonglong(bytes), writer);
}

// Journals of other files in the state folder, each a header and a base text of 1 MB: the
// paths of their files.
std::vector<QString> staleJournals(int count)
{
    const QString folder = QString::fromUtf8(StateFolder::ensure());
    const QString base(512 * 1024, u'a');
    std::vector<QString> paths;
    for (int i = 0; i < count; ++i) {
        QByteArray bytes;
        const QByteArray path = "/bench/other-" + QByteArray::number(i) + ".txt";
        JournalRecords::appendHeader(bytes, {path, FileIdentity{2 * base.size(), 0, 0}, base.size(),
                                             true, false, 1700000000000});
        JournalRecords::appendBaseText(bytes, base);
        JournalRecords::appendEdit(bytes, 10, 0, u"typed");
        const QString name = folder + QStringLiteral("stale-%1.journal").arg(i);
        QFile file(name);
        // 0600, as the program's own: one that others can read is never read at all.
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
            file.write(bytes) != bytes.size() || ::fsync(file.handle()) != 0)
            std::abort();
        paths.push_back(name);
    }
    return paths;
}

// Drops the files' pages from memory, as after a reboot: their pages are written already.
void dropPages(const std::vector<QString>& paths)
{
    for (const QString& path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED);
    }
}

void start()
{
    const std::vector<QString> paths = staleJournals(200);
    const FileIdentity opened{1000, 0, 42, 1, 2};
    for (const bool cold : {false, true}) {
        std::vector<double> times;
        for (int run = 0; run < 7; ++run) {
            if (cold)
                dropPages(paths);
            const auto begin = std::chrono::steady_clock::now();
            if (!JournalFile::takeOrphans("/bench/opened.txt", &opened).empty())
                std::abort();
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                    .count());
        }
        std::sort(times.begin(), times.end());
        std::printf("a file's journals among 200 stale ones of 1 MB, pages %s: median %.1f ms\n",
                    cold ? "dropped  " : "in memory", times[times.size() / 2]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    QApplication app(argc, argv);
    const bool startOnly = argc > 1 && qstrcmp(argv[1], "start") == 0;
    if (!startOnly)
        typing();
    start();
    return 0;
}
