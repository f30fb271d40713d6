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
    explicit ModalWatch(std::function<void(QWidget*)> act) : m_act(std::move(act))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            m_timer.stop();
            ++seen;
            this->m_act(modal);
        });
        m_timer.start(10);
    }

    int seen = 0;

private:
    std::function<void(QWidget*)> m_act;
    QTimer m_timer;
};
