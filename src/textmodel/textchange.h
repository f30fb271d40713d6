#pragma once

#include <QtGlobal>

// A selection as the widget holds it: from the anchor to the position, where the caret is.
// Without a selection both are the same.
struct TextSelection {
    qint64 anchor = 0;
    qint64 position = 0;

    friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// What an undo or a redo did: the units [from, from + removed) of the text before it became
// [from, from + inserted), and the selection to show afterwards.
struct TextChange {
    qint64 from = 0;
    qint64 removed = 0;
    qint64 inserted = 0;
    TextSelection selection;

    friend bool operator==(const TextChange&, const TextChange&) = default;
};
