#pragma once

#include <QtGlobal>
#include <memory>
#include <vector>

// The ranges of the text that offers to other programs (the X11 selection, the clipboard) are
// made from, kept in step with the edits, so that an offer made later from its range gives the
// text it was made for: a range before an edit stays, one after it moves, and one the edit
// touches is lost.
class OfferedRanges
{
public:
    struct Range {
        qint64 from = 0;
        qint64 length = 0;
        bool valid = true;
    };

    // A range followed for as long as the caller holds it.
    std::shared_ptr<const Range> add(qint64 from, qint64 length);
    // `removed` units at `at` were replaced with `inserted` ones.
    void edited(qint64 at, qint64 removed, qint64 inserted);
    // The whole text was replaced: every range is lost.
    void clear();

private:
    std::vector<std::weak_ptr<Range>> m_ranges;
};
