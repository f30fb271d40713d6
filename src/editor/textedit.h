#pragma once

#include "editor/inputmethodhost.h"
#include "editor/offeredranges.h"
#include "editor/pointerstate.h"
#include "editor/scrollscale.h"
#include "editor/viewlayout.h"
#include "textmodel/textstore.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QPointer>
#include <functional>
#include <vector>

class QDrag;
class QMenu;
class QMimeData;
class QTextLine;

// A plain-text editor built for big texts, behaving as QPlainTextEdit does with word wrap at
// its width. Its text is a TextStore, U+000A between lines; only the lines on screen and a
// screen's margin below and above are laid out, and a HeightMap stands behind the vertical
// scroll bar, whose value is in pixels over rows of one pitch (the font's line spacing).
class TextEdit : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TextEdit(QWidget* parent = nullptr);
    ~TextEdit() override;

    void setPlainText(const QString& text);
    void setTextStore(TextStore store);
    const TextStore& textStore() const { return m_store; }
    QString toPlainText() const { return m_store.text(0, m_store.length()); }

    TextSelection selection() const { return m_sel; }
    qint64 position() const { return m_sel.position; }
    qint64 anchor() const { return m_sel.anchor; }
    bool hasSelection() const { return !m_sel.isEmpty(); }
    QString selectedText() const;
    // Both clamped to the text and moved off the middle of a surrogate pair.
    void setSelection(qint64 anchor, qint64 position);

    void insertPlainText(const QString& text);
    // The units between `from` and `to`, in either order and clamped to the text, become `text`
    // as typing makes an edit: one undo step, signalled; the selection moves with the text
    // around it, as a text cursor's would.
    void replaceText(qint64 from, qint64 to, const QString& text);
    void selectAll();
    void cut();
    void copy() const;
    void paste();
    void undo();
    void redo();
    bool isUndoAvailable() const { return m_store.isUndoAvailable(); }
    bool isRedoAvailable() const { return m_store.isRedoAvailable(); }
    bool isModified() const { return m_store.isModified(); }
    void setModified(bool modified);

    // Whether `bytes` more can be allocated now: asked before the text offered to other
    // programs is made. Without one set, every request passes.
    using AllocationCheck = std::function<bool(qint64 bytes)>;
    void setAllocationCheck(AllocationCheck check);

    bool tabChangesFocus() const { return m_tabChangesFocus; }
    void setTabChangesFocus(bool changes) { m_tabChangesFocus = changes; }

    // The caret's rectangle in viewport coordinates, and the text position at a viewport point.
    QRect cursorRect(qint64 position) const;
    QRect cursorRect() const { return cursorRect(m_sel.position); }
    qint64 positionAt(QPoint point) const;
    // Scrolls the least that shows the row of the caret at `from`, and that at `to` too where
    // both fit.
    void ensureVisible(qint64 from, qint64 to);
    // Where the caret goes by one grapheme either way (a line break is one step of its own), and
    // the start and end of the visual row that holds the caret at a position.
    qint64 nextGrapheme(qint64 position) const;
    qint64 previousGrapheme(qint64 position) const;
    qint64 rowStart(qint64 position) const;
    qint64 rowEnd(qint64 position) const;
    // The view's top in pixels from the top of the text, 64-bit where the vertical scroll bar's
    // value is scaled to fit its int range.
    qint64 scrollTop() const { return m_top; }

    // Read-only mode (texteditreadonly.cpp) and the context menu (texteditmenu.cpp). Read-only
    // keeps selecting and copying; keys, paste, drop, cut and the middle button no longer edit.
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    // The menu the right button shows, owned by the caller.
    QMenu* createStandardContextMenu();
    // Input methods (texteditinputmethod.cpp).
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;

Q_SIGNALS:
    void textChanged();
    void selectionChanged();
    void copyAvailable(bool available);
    void undoAvailable(bool available);
    void redoAvailable(bool available);
    void cursorPositionChanged();
    void modificationChanged(bool modified);
    // Right after each edit of the text (typing, a paste, a drop, an undo...): the units
    // [from, from + removed) became [from, from + inserted), which can be read from the store
    // now. Not emitted when a new store is adopted.
    void contentsChange(qint64 from, qint64 removed, qint64 inserted);

protected:
    // Keys (texteditkeys.cpp).
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The mouse (texteditmouse.cpp).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // The view (texteditview.cpp).
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    // Input methods (texteditinputmethod.cpp).
    void inputMethodEvent(QInputMethodEvent* event) override;
    // The clipboards, drag and drop (textedit.cpp, texteditdrag.cpp). Every text copied,
    // dragged or put in the X11 selection is made by createMimeDataFromSelection, and every text
    // pasted or dropped goes through insertFromMimeData, so that a subclass can shape both.
    virtual QMimeData* createMimeDataFromSelection() const;
    virtual bool canInsertFromMimeData(const QMimeData* source) const;
    virtual void insertFromMimeData(const QMimeData* source);
    // Runs the drag of the selection and returns the action the drop took.
    virtual Qt::DropAction execDrag(QDrag* drag, Qt::DropActions actions,
                                    Qt::DropAction defaultAction);
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The context menu (texteditmenu.cpp).
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The state the signals report, taken before a change and compared after it.
    struct Observed {
        TextSelection sel;
        bool undo = false;
        bool redo = false;
        bool modified = false;
    };
    using Place = ViewLayout::Place;
    // A change within one line, and the rows the line had before it.
    struct LineEdit {
        qint64 line = 0;
        qint64 rows = 0;
    };

    // Text changes, undo and redo, the clipboard's offers (textedit.cpp).
    Observed observe() const;
    void report(const Observed& before, bool textChanged);
    template <typename Work> void afterChange(Work work);
    void updateAfter(const Observed& before, bool changed, const std::optional<LineEdit>& lineEdit,
                     qint64 top);
    void textWillChange(std::optional<std::pair<qint64, qint64>> edit = std::nullopt);
    void replaceSelection(QStringView text, bool asBlock = false);
    TextChange replaceRange(qint64 from, qint64 to, QStringView text);
    // Removes [from, to) without reporting; false when it is empty.
    bool removeRange(qint64 from, qint64 to);
    void textReplaced(qint64 from, qint64 removed, qint64 inserted, qint64 oldLineCount);
    // Estimates every line's rows afresh, and shows the text from its top.
    void resetView();
    void showFromTop();
    // Undoes or redoes one step of the store and shows it.
    void applyHistoryStep(std::optional<TextChange> (TextStore::*step)());
    static TextSelection afterUndoRedo(const TextChange& change);
    void pasteFrom(QClipboard::Mode mode);

    // The view (texteditview.cpp): the layout of what it shows, and where.
    friend class TextEditProbe; // tests read the layout through it
    const ViewLayout& viewLayout() const { return m_view; }
    void updateMetrics();
    void layOutView();
    // The screen below the view is laid out once the view has been still.
    void layOutRows(qint64 wanted);
    void updateScrollBar();
    // Shows the text from `top`, laying out what comes into view; placeTop only moves it.
    void scrollTo(qint64 top);
    void placeTop(qint64 top);
    void ensureCaretVisible();
    // The visual row that holds the caret at a position; a row's top in the text's pixels,
    // below the top margin; and the row at a y (the first above it).
    qint64 caretRow(qint64 position) const;
    qint64 rowY(qint64 row) const { return kDocumentMargin + row * m_view.rowPitch(); }
    qint64 rowAtY(qint64 y) const
    {
        return qMax<qint64>(0, y - kDocumentMargin) / m_view.rowPitch();
    }

    // Caret moves (texteditmoves.cpp): one step by grapheme or by word either way.
    qint64 cursorStep(qint64 position, int direction, QTextLayout::CursorMode mode) const;
    qint64 nextWord(qint64 position) const;
    qint64 previousWord(qint64 position) const;
    // One visual row up or down at the caret's x; false at the first or last row.
    bool verticalMove(qint64& position, int direction);
    qreal caretX(qint64 position) const;
    void moveTo(qint64 position, bool keepAnchor, bool keepX = false);
    TextSelection wordAt(qint64 position) const;
    void pageMove(int direction, bool keepAnchor);

    // Keys (texteditkeys.cpp): moves, edits, and the keys of a read-only text.
    bool handleMoveKey(QKeyEvent* event);
    bool handleEditKey(QKeyEvent* event);
    void readOnlyKeyPress(QKeyEvent* event);
    void scrollPage(int direction);

    // The mouse (texteditmouse.cpp): selecting by words and lines, and scrolling at the edges.
    void extendByWords(QPoint point);
    void extendByLines(qint64 position);
    void autoScrollStep();

    // Drag and drop and the X11 selection (texteditdrag.cpp).
    void setPrimarySelection() const;
    void startDrag();
    void updateDropCaret(std::optional<qint64> position);

    // Input methods (texteditinputmethod.cpp): the edits they make, a click on the preedit,
    // and the caret's rectangle they are told. The preedit is m_input's.
    bool commitInput(const QInputMethodEvent& event, const QString& commit, bool gettingInput);
    bool preeditMouseEvent(QMouseEvent* event);
    void commitPreedit();
    QRectF caretRectF(qint64 position) const;

    // Accessibility (texteditaccessible.cpp): events for assistive technology, sent only while
    // one listens.
    void notifyTextChange(qint64 from, qint64 removed, qint64 inserted);
    void notifyStateChange(const Observed& before, bool changed);

    // The text, its selection and the offers made from it.
    TextStore m_store;
    mutable OfferedRanges m_offeredRanges; // of the offers made from the text
    AllocationCheck m_allocationCheck = [](qint64) { return true; };
    // Offers to copy before an edit: always, or where the edit touches their range.
    struct KeptOffer {
        QPointer<QMimeData> data;
        bool always = false;
    };
    mutable std::vector<KeptOffer> m_offersToKeep;
    TextSelection m_sel;
    std::optional<LineEdit> m_lineEdit; // the last change, until it is reported
    bool m_readOnly = false;
    bool m_tabChangesFocus = false;

    // The view, and what an input method composes in it.
    ViewLayout m_view;
    InputMethodHost m_input;
    qint64 m_top = 0;    // the view's top in the text's pixels
    ScrollScale m_scale; // the vertical scroll bar's value for m_top
    bool m_settingScroll = false;
    bool m_caretShown = false;
    QBasicTimer m_blink;
    QBasicTimer m_marginTimer; // lays out the screen below the view once it is still

    // Caret moves: the x that Up and Down keep, -1 when it is the caret's; the caret's height
    // in the view when a run of page moves began, kept until the caret moves otherwise, as
    // QPlainTextEdit keeps it.
    qreal m_desiredX = -1;
    std::optional<int> m_pageCaretY;

    // The mouse, drag and drop.
    PointerState m_pointer;
};
