// The editor widget side by side with QPlainTextEdit on the offscreen platform, on notes of
// ~80-unit lines and on one long line with rare blanks: load to first paint, keystrokes at the
// start, middle and end, edits alternating between the two ends, frames of a scroll bar thumb
// dragged through the text, a width change, and the peak resident set. Each widget and input
// runs in a child process of its own, so that each peak is its own; the parent prints a table.
#include "editor/textedit.h"
#include "procstatus.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// The time a step takes, on the clock and in CPU time of the GUI thread: on a machine that
// others share the clock also counts their work, the thread's CPU time only ours.
struct Span {
    double wall = 0;
    double cpu = 0;
};

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

class Stopwatch
{
public:
    Span elapsed() const
    {
        return {std::chrono::duration<double, std::milli>(Clock::now() - m_wall).count(),
                threadCpuMs() - m_cpu};
    }

private:
    Clock::time_point m_wall = Clock::now();
    double m_cpu = threadCpuMs();
};

// ~80-unit lines of words, or one line of words and punctuation with a blank every ~400 units,
// as minified JSON has few.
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
            char16_t separator = breakHere ? u'\n' : u' ';
            if (oneLine)
                separator = (seed >> 8) % 64 == 0 ? u' ' : u"\":,{}[]"[(seed >> 4) % 7];
            text[std::size_t(at++)] = separator;
            if (breakHere)
                lineStart = at;
        }
    }
    return text;
}

// What is pending is painted and flushed, as the event loop does after an input event.
void paintPending()
{
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &down);
    QApplication::sendEvent(widget, &up);
}

// A typed "a": the key event and the repaint it asks for.
Span keystroke(QWidget* widget)
{
    const Stopwatch watch;
    press(widget, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    paintPending();
    return watch.elapsed();
}

// Up to `count` timings of `step`, fewer where they would take more than `budgetMs` in all
// (a widget that takes seconds a step gives one or a few).
std::vector<Span> sample(int count, double budgetMs, const std::function<Span()>& step)
{
    std::vector<Span> times;
    double spent = 0;
    while (int(times.size()) < count && (times.empty() || spent < budgetMs)) {
        times.push_back(step());
        spent += times.back().wall;
    }
    return times;
}

double percentile(const std::vector<Span>& spans, double Span::*clock, double p)
{
    std::vector<double> times;
    for (const Span& span : spans)
        times.push_back(span.*clock);
    std::sort(times.begin(), times.end());
    const auto rank = std::size_t(std::ceil(p * double(times.size())));
    return times[std::min(times.size() - 1, rank > 0 ? rank - 1 : 0)];
}

// "name<TAB>low / high" on the clock and "cpu name<TAB>..." in CPU time, the pair at the
// percentiles `low` and `high`, marked with the count where the budget cut it short.
void printFigures(const char* name, const std::vector<Span>& times, int wanted, double low = 0.5,
                  double high = 0.99)
{
    for (const auto clock : {&Span::wall, &Span::cpu}) {
        std::printf("%s%s\t%.2f / %.2f", clock == &Span::cpu ? "cpu " : "", name,
                    percentile(times, clock, low), percentile(times, clock, high));
        if (int(times.size()) < wanted)
            std::printf(" (n=%zu)", times.size());
        std::printf("\n");
    }
}

void printFigure(const char* name, Span span)
{
    std::printf("%s\t%.1f\ncpu %s\t%.1f\n", name, span.wall, name, span.cpu);
}

constexpr int kStrokes = 200;   // keystrokes at each place
constexpr int kJumps = 100;     // edits at each end
constexpr int kDragSteps = 300; // thumb positions from top to bottom
constexpr double kBudgetMs = 4000;

int runOne(const QString& kind, const QString& workload)
{
    const bool oneLine = workload == u"line5MB";
    const qint64 megabytes = oneLine ? 5 : workload.chopped(2).toLongLong();
    const qint64 length = megabytes * 1000 * 1000;
    std::shared_ptr<char16_t[]> text = makeText(length, oneLine);
    const double baseline = statusMiB("VmRSS:");

    std::unique_ptr<QAbstractScrollArea> widget;
    std::function<void(qint64)> placeCaret;
    const Stopwatch loadWatch;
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
    printFigure("load", loadWatch.elapsed());
    std::fflush(stdout);

    qint64 typed = 0;
    const char* const keyNames[] = {"key start", "key middle", "key end"};
    for (int i = 0; i < 3; ++i) {
        placeCaret(i == 0 ? 0 : i == 1 ? length / 2 : length + typed);
        paintPending();
        const std::vector<Span> times = sample(kStrokes, kBudgetMs, [&] {
            ++typed;
            return keystroke(widget.get());
        });
        printFigures(keyNames[i], times, kStrokes);
        std::fflush(stdout);
    }

    // Ctrl+Home or Ctrl+End and its repaint, then a keystroke there.
    std::vector<Span> jumps;
    std::vector<Span> afterJump;
    double spent = 0;
    for (int i = 0; i < 2 * kJumps && (i < 2 || spent < kBudgetMs); ++i) {
        const Stopwatch watch;
        press(widget.get(), i % 2 ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
        paintPending();
        jumps.push_back(watch.elapsed());
        afterJump.push_back(keystroke(widget.get()));
        spent += jumps.back().wall + afterJump.back().wall;
    }
    printFigures("jump", jumps, 2 * kJumps);
    printFigures("key after jump", afterJump, 2 * kJumps);
    std::fflush(stdout);

    // A thumb drag sets the value step by step and each step is painted.
    QScrollBar* bar = widget->verticalScrollBar();
    bar->setValue(0);
    paintPending();
    const int range = bar->maximum();
    int step = 0;
    const std::vector<Span> frames = sample(kDragSteps, kBudgetMs, [&] {
        const Stopwatch watch;
        bar->setValue(int(qint64(range) * ++step / kDragSteps));
        paintPending();
        return watch.elapsed();
    });
    printFigures("drag frame", frames, kDragSteps, 0.99, 1.0);
    bar->setValue(range / 2);
    paintPending();

    const Stopwatch resizeWatch;
    widget->resize(600, 600);
    widget->repaint();
    printFigure("resize", resizeWatch.elapsed());
    std::printf("peak\t%.0f\n", statusMiB("VmHWM:"));
    std::printf("peak+\t%.0f\n", statusMiB("VmHWM:") - baseline);
    std::fflush(stdout);
    return 0;
}

// The figures in the order of the table, with the target the editor widget must meet.
struct Figure {
    const char* name;
    const char* target;
};
const Figure kFigures[] = {
    {"load", "100MB <= 500, line <= 150"},
    {"key start", "median <= 2 (line: all <= 5)"},
    {"key middle", "median <= 2 (line: all <= 5)"},
    {"key end", "median <= 2 (line: all <= 5)"},
    {"jump", ""},
    {"key after jump", "median <= 2, p99 <= 16"},
    {"drag frame", "<= 16"},
    {"resize", "<= 16"},
    {"peak", "100MB <= 300"},
    {"peak+", ""},
};

// The machine's load over the last minute, as /proc/loadavg gives it.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return u"unknown"_qs;
    return QString::fromLatin1(file.readAll().split(' ').first());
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

    const QStringList workloads =
        args.size() > 1 ? args.mid(1)
                        : QStringList{QStringLiteral("1MB"), QStringLiteral("10MB"),
                                      QStringLiteral("100MB"), QStringLiteral("line5MB")};
    const QStringList kinds = {QStringLiteral("TextEdit"), QStringLiteral("QPlainTextEdit")};
    // Column by column: each child prints "figure<TAB>value" lines.
    QList<QMap<QString, QString>> columns;
    QStringList headers;
    for (const QString& workload : workloads) {
        for (const QString& kind : kinds) {
            headers << workload + u' ' + (kind == u"TextEdit" ? kind : u"QPlainText"_qs);
            QMap<QString, QString> cells;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QApplication::applicationFilePath(),
                        {QStringLiteral("one"), kind, workload});
            child.waitForFinished(-1);
            for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> parts = line.split('\t');
                if (parts.size() == 2)
                    cells[QString::fromUtf8(parts[0])] = QString::fromUtf8(parts[1]);
            }
            columns << cells;
            std::fprintf(stderr, "%s done\n", qPrintable(headers.back()));
        }
    }

    std::printf("\nEditor widget against QPlainTextEdit, offscreen, 800x600 (resize to 600 wide), "
                "word wrap, load average %s. Times in ms: keys %d at each place, edits at "
                "alternating ends %d, thumb drag %d steps; a pair is median / p99, for the drag "
                "p99 / max; (n=k): cut short at %.0f s. Peak RSS in MiB, in all and above the "
                "generated text (peak+).\n",
                qPrintable(loadAverage()), kStrokes, 2 * kJumps, kDragSteps, kBudgetMs / 1000);
    for (const QString& prefix : {QString(), u"cpu "_qs}) {
        std::printf("\n%s\n\n", prefix.isEmpty() ? "On the clock:"
                                                 : "In CPU time of the GUI thread (what the "
                                                   "clock shows on an idle machine):");
        std::printf("| figure | target (TextEdit) | %s |\n", qPrintable(headers.join(u" | ")));
        std::printf("|---|---|%s\n", qPrintable(u"---:|"_qs.repeated(headers.size())));
        for (const Figure& figure : kFigures) {
            const QString name = prefix + QString::fromUtf8(figure.name);
            if (!columns.front().contains(name))
                continue;
            std::printf("| %s | %s |", figure.name, figure.target);
            for (const auto& cells : columns)
                std::printf(" %s |", qPrintable(cells.value(name, u"-"_qs)));
            std::printf("\n");
        }
    }
    return 0;
}
