#pragma once

#include "textmodel/textchange.h"

#include <QBasicTimer>
#include <QPoint>
#include <optional>

// What the mouse and drag and drop over a TextEdit have begun and not yet ended: a selection
// made by moving the pointer, by words after a double click or by lines after a triple one; a
// press that may start dragging the selection, that drag, and a drag from anywhere over the
// viewport; and the scrolling at the viewport's edges while either goes on.
struct PointerState {
    bool selecting = false;                    // the left button selects as the pointer moves
    std::optional<TextSelection> wordSelected; // the word a double click selected
    std::optional<TextSelection> lineSelected; // the line a triple click selected
    QBasicTimer tripleClick; // a press while it runs, where the double click was, is a third
    QPoint tripleClickPoint;
    bool mightStartDrag = false;   // a press in the selection, until it moves or is released
    bool dragging = false;         // the selection's drag is running
    bool dragOver = false;         // a drag is over the viewport, which scrolls at its edges
    bool followingPointer = false; // the view stays while the mouse moves the caret
    QPoint pressPoint;
    QPoint dragOverPoint;
    std::optional<qint64> dropCaret;
    QBasicTimer autoScroll;
};
