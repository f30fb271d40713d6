#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>

// Records the text of every message box shown while it lives and dismisses each with Enter,
// so that code which shows the program's messages runs to its end inside a test.
class MessageCatcher : public QObject
{
public:
    MessageCatcher()
    {
        // The timer fires only inside a box's own event loop, where the box is the modal widget.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts.append(box->text());
            QTest::keyClick(box, Qt::Key_Return);
        });
        m_timer.start(5);
    }

    QStringList texts;

private:
    QTimer m_timer;
};
