#pragma once

#include "editor/viewlayout.h"
#include "textmodel/textstore.h"

#include <QList>
#include <QString>
#include <QTextLayout>
#include <QVariant>
#include <optional>

class QInputMethodEvent;

// What an input method composes in a TextEdit and asks of its text. The preedit is shown at the
// caret, in the layout of the piece that holds it, and never enters the store; the queries about
// the text around the caret look at a window of a long line, never at the whole of it.
class InputMethodHost : public ViewLayout::PreeditSource
{
public:
    // `selection` is the widget's, read for the caret.
    InputMethodHost(const TextStore& store, const TextSelection& selection, const ViewLayout& view);

    bool isComposing() const { return !m_preedit.text.isEmpty(); }
    const QString& preeditText() const { return m_preedit.text; }
    qint64 preeditLength() const { return m_preedit.text.size(); }
    // The preedit, its caret and its formats from an event; the text only while it brings
    // input. The piece that shows it is laid out again.
    void takePreedit(const QInputMethodEvent& event, bool gettingInput);
    // Drops the preedit.
    void clear();
    // The selection after the event's Selection attributes, which select within the caret's line.
    TextSelection selectedBy(const QInputMethodEvent& event) const;

    // The layout that showed the preedit is made again, measuring its rows afresh and finding
    // again where its last row ends.
    void dropLayout() const;
    bool shows(const QTextLayout* layout) const { return layout == m_layout; }
    bool hidesCaretIn(const QTextLayout* layout) const
    {
        return shows(layout) && m_preedit.caretHidden;
    }
    // A text position within a piece as an index into its layout, which holds the preedit too;
    // and the caret's, which shows where the input method puts it within the preedit.
    int layoutIndex(const QTextLayout* layout, qint64 relative) const;
    int caretIndex(const QTextLayout* layout, qint64 relative) const;

    // The answer to a query about the text and the selection, or nothing for the queries it
    // does not answer.
    std::optional<QVariant> query(Qt::InputMethodQuery query, const QVariant& argument) const;

    qint64 preeditPiece(qint64 line) const override;
    void addPreedit(QTextLayout& layout, qint64 line, qint64 piece) const override;
    void layoutGivenUp(const QTextLayout* layout) const override;

private:
    struct Preedit {
        QString text;
        int caret = 0; // the input method's caret within the text
        bool caretHidden = false;
        QList<QTextLayout::FormatRange> formats; // from the start of the text
    };
    std::optional<ViewLayout::PieceAt> pieceShowing(qint64 line) const;

    const TextStore& m_store;
    const TextSelection& m_sel;
    const ViewLayout& m_view;
    Preedit m_preedit;
    mutable const QTextLayout* m_layout = nullptr; // the cached layout that shows the preedit
    mutable LayoutCache::Key m_piece;              // and its line and piece
};
