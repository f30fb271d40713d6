#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

// Acts on the next modal box without a person: checks every few milliseconds until a modal
// widget is up, then hands it to act once (which must close it).
class ModalWatch : public QObject
{
public:
    explicit ModalWatch(std::function<void(QWidget*)> act) : act(std::move(act))
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            timer.stop();
            ++seen;
            this->act(modal);
        });
        timer.start(10);
    }

    int seen = 0;

private:
    std::function<void(QWidget*)> act;
    QTimer timer;
};
