#pragma once

#include <QtGlobal>

// A selection as the widget holds it: from the anchor to the position, where the caret is.
// Without a selection both are the same.
struct TextSelection {
    qint64 anchor = 0;
    qint64 position = 0;

    qint64 start() const { return qMin(anchor, position); }
    qint64 end() const { return qMax(anchor, position); }
    bool isEmpty() const { return anchor == position; }
    // Whether `at` lies in the selection, its ends included.
    bool contains(qint64 at) const { return start() <= at && at <= end(); }

    friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// What an undo or a redo did: the units [from, from + removed) of the text before it became
// [from, from + inserted), and the selection to show afterwards.
struct TextChange {
    qint64 from = 0;
    qint64 removed = 0;
    qint64 inserted = 0;
    TextSelection selection;

    // Where a position of the text before the change is after it: before the change it stays,
    // within the replaced units it goes after the inserted ones, after them it moves with them.
    qint64 mapped(qint64 at) const
    {
        return at < from ? at : at <= from + removed ? from + inserted : at - removed + inserted;
    }

    friend bool operator==(const TextChange&, const TextChange&) = default;
};
