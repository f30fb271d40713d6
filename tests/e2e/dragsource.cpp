// A drag source for the end-to-end tests, as a file manager is one: a small window that, when
// the left button is pressed on it, drags the files named on its command line as URLs (made of
// the names' bytes, whatever they are) with their text, offering copy, move and link with move
// proposed, and prints the action that the drop took when the drag ends.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace
{
class DragSource : public QWidget
{
public:
    explicit DragSource(QList<QUrl> urls) : urls(std::move(urls))
    {
        setWindowTitle(u"Drag source"_s);
        resize(120, 120);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(urls);
        drag->setMimeData(data);
        const Qt::DropAction action =
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
        const char* name = action == Qt::CopyAction   ? "copy"
                           : action == Qt::MoveAction ? "move"
                           : action == Qt::LinkAction ? "link"
                                                      : "ignore";
        std::printf("%s\n", name);
        std::fflush(stdout);
        // The target reads the data from this program after the drop: stay a moment, as a file
        // manager does.
        QTimer::singleShot(3000, qApp, &QApplication::quit);
    }

private:
    QList<QUrl> urls;
};
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i)
        urls.append(QUrl::fromEncoded("file://" + QByteArray(argv[i]).toPercentEncoding("/")));
    DragSource source(urls);
    source.show();
    return app.exec();
}
