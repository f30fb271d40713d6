#pragma once

#include "editor/textedit.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>
#include <initializer_list>

// The editor widget and QPlainTextEdit, its oracle, side by side: shown on the offscreen platform
// at one size and font with the same text, so that a test plays the same input on both.
template <typename Edit = TextEdit> struct OraclePair {
    QPlainTextEdit oracle;
    Edit edit;

    explicit OraclePair(const QString& text, QSize size = {300, 200})
    {
        for (QWidget* w : {static_cast<QWidget*>(&oracle), static_cast<QWidget*>(&edit)}) {
            w->setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
            w->resize(size);
            w->show();
        }
        oracle.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        oracle.setPlainText(text);
        edit.setPlainText(text);
        QVERIFY(QTest::qWaitForWindowExposed(&oracle));
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
    }
};

// The steps of a script, written as C strings.
inline QStringList steps(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* step : list)
        out << QString::fromUtf8(step);
    return out;
}
