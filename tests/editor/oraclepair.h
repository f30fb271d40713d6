#pragma once

#include "editor/textedit.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>
#include <QTextDocument>
#include <initializer_list>

// The oracle's text with its paragraph separators as line breaks. Shift+Enter gives U+2028
// there, a line break here, so that one is mapped too; no script types it otherwise.
inline QString oracleText(const QPlainTextEdit& edit)
{
    QString text = edit.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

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

    // Both hold the same text and selection, and agree on undo and redo; `context` names the
    // step in a failure.
    void compare(const QString& context) const
    {
        const QTextCursor cursor = oracle.textCursor();
        QVERIFY2(edit.toPlainText() == oracleText(oracle),
                 qPrintable(QStringLiteral("%1: text %2, oracle %3")
                                .arg(context, edit.toPlainText(), oracleText(oracle))));
        QVERIFY2(edit.anchor() == cursor.anchor() && edit.position() == cursor.position(),
                 qPrintable(QStringLiteral("%1: selection %2..%3, oracle %4..%5")
                                .arg(context)
                                .arg(edit.anchor())
                                .arg(edit.position())
                                .arg(cursor.anchor())
                                .arg(cursor.position())));
        QVERIFY2(edit.isUndoAvailable() == oracle.document()->isUndoAvailable(),
                 qPrintable(context));
        QVERIFY2(edit.isRedoAvailable() == oracle.document()->isRedoAvailable(),
                 qPrintable(context));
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
