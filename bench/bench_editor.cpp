// The editor widget side by side with QPlainTextEdit on the offscreen platform: load to first
// paint, a keystroke (event and repaint) at the start, middle and end, a resize, and the peak
// resident set. Each widget and input runs in a child process of its own, so that each peak
// is its own.
#include "editor/textedit.h"
#include "procstatus.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextBlock>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ~80-unit lines of words, or one line of words without a break.
std::shared_ptr<char16_t[]> makeText(qint64 length, bool oneLine)
{
    static const char16_t* const words[] = {u"lorem", u"ipsum",       u"dolor",      u"sit",
                                            u"amet",  u"consectetur", u"adipiscing", u"elit",
                                            u"sed",   u"do"};
    std::shared_ptr<char16_t[]> text(new char16_t[std::size_t(length)]);
    qint64 at = 0;
    qint64 lineStart = 0;
    unsigned seed = 1;
    while (at < length) {
        seed = seed * 1103515245 + 12345;
        const char16_t* word = words[(seed >> 16) % 10];
        for (; *word && at < length; ++word)
            text[std::size_t(at++)] = *word;
        if (at < length) {
            const bool breakHere = !oneLine && at - lineStart > 72;
            text[std::size_t(at++)] = breakHere ? u'\n' : u' ';
            if (breakHere)
                lineStart = at;
        }
    }
    return text;
}

struct Subject {
    QWidget* widget = nullptr;
    std::function<void(qint64)> placeCaret;
};

// The key event and the repaint it asks for (what is pending is painted and flushed).
double keystroke(QWidget* widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    const auto start = Clock::now();
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    return msSince(start);
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int runOne(const QString& kind, const QString& workload)
{
    const bool oneLine = workload == u"line5MB";
    const qint64 megabytes = oneLine ? 5 : workload.chopped(2).toLongLong();
    const qint64 length = megabytes * 1000 * 1000;
    std::shared_ptr<char16_t[]> text = makeText(length, oneLine);
    const double baseline = statusMiB("VmRSS:");

    std::unique_ptr<QWidget> widget;
    std::function<void(qint64)> placeCaret;
    auto start = Clock::now();
    if (kind == u"TextEdit") {
        auto edit = std::make_unique<TextEdit>();
        edit->resize(800, 600);
        edit->show();
        edit->setTextStore(TextStore::fromBuffer(std::move(text), length));
        placeCaret = [e = edit.get()](qint64 at) { e->setSelection(at, at); };
        widget = std::move(edit);
    } else {
        auto edit = std::make_unique<QPlainTextEdit>();
        edit->resize(800, 600);
        edit->show();
        edit->setPlainText(QString::fromUtf16(text.get(), length));
        text.reset();
        placeCaret = [e = edit.get()](qint64 at) {
            QTextCursor cursor = e->textCursor();
            cursor.setPosition(int(at));
            e->setTextCursor(cursor);
        };
        widget = std::move(edit);
    }
    // Painting happens only once the offscreen window is exposed.
    while (!widget->windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    widget->repaint();
    const double loadMs = msSince(start);

    const int strokes = kind == u"TextEdit" || !oneLine ? 21 : 3;
    double keys[3];
    for (int i = 0; i < 3; ++i) {
        placeCaret(i == 0 ? 0 : i == 1 ? length / 2 : length + strokes * i);
        std::vector<double> times;
        for (int k = 0; k < strokes; ++k)
            times.push_back(keystroke(widget.get()));
        keys[i] = median(times);
    }
    start = Clock::now();
    widget->resize(600, 600);
    widget->repaint();
    const double resizeMs = msSince(start);

    std::printf("| %-8s | %-14s | %9.1f | %8.2f | %8.2f | %8.2f | %9.1f | %8.0f | %8.0f |\n",
                qPrintable(workload), qPrintable(kind), loadMs, keys[0], keys[1], keys[2], resizeMs,
                statusMiB("VmHWM:") - baseline, statusMiB("VmHWM:"));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() == 4 && args[1] == u"one")
        return runOne(args[2], args[3]);

    std::printf(
        "Editor widget against QPlainTextEdit, offscreen, 800x600, word wrap; times in ms "
        "(keystrokes: median); peak RSS in MiB, in all and above the generated text (peak+)\n\n");
    std::printf("| %-8s | %-14s | %9s | %8s | %8s | %8s | %9s | %8s | %8s |\n", "input", "widget",
                "load+paint", "key start", "key mid", "key end", "resize", "peak+", "peak MiB");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    const QStringList workloads =
        args.size() > 1 ? args.mid(1)
                        : QStringList{QStringLiteral("1MB"), QStringLiteral("10MB"),
                                      QStringLiteral("100MB"), QStringLiteral("line5MB")};
    for (const QString& workload : workloads) {
        for (const QString& kind : {QStringLiteral("TextEdit"), QStringLiteral("QPlainTextEdit")}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QApplication::applicationFilePath(),
                        {QStringLiteral("one"), kind, workload});
            child.waitForFinished(-1);
        }
    }
    return 0;
}
