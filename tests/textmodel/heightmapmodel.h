#pragma once

// A plain vector of lines that does what HeightMap does one line at a time, and the checks that
// hold the map to it; shared by the tests and the fuzzer.
#include "textmodel/heightmap.h"

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <vector>

struct HeightMapModel {
    struct Line {
        qint64 length = 0;
        qint64 measuredRows = 0; // 0 while estimated
    };
    std::vector<Line> lines;
    int charsPerRow = 1;

    void reset(const std::vector<qint64>& lengths, int cpr)
    {
        lines.clear();
        for (const qint64 length : lengths)
            lines.push_back({length, 0});
        charsPerRow = std::max(1, cpr);
    }
    void setMeasured(qint64 line, qint64 rows)
    {
        lines[line].measuredRows = std::max<qint64>(1, rows);
    }
    void rewrap(int cpr)
    {
        charsPerRow = std::max(1, cpr);
        for (Line& l : lines)
            l.measuredRows = 0;
    }
    void insertLines(qint64 at, const std::vector<qint64>& lengths)
    {
        std::vector<Line> added;
        for (const qint64 length : lengths)
            added.push_back({length, 0});
        lines.insert(lines.begin() + at, added.begin(), added.end());
    }
    void removeLines(qint64 from, qint64 count)
    {
        lines.erase(lines.begin() + from, lines.begin() + from + count);
    }
    void lineLengthChanged(qint64 line, qint64 length)
    {
        Line& l = lines[line];
        if (std::abs(length - l.length) >= charsPerRow)
            l.measuredRows = 0;
        l.length = length;
    }

    // Measured rows as given; the extra rows of the estimated lines spread over their units.
    std::vector<qint64> rowsPerLine() const
    {
        qint64 extra = 0;
        qint64 estimatedLength = 0;
        for (const Line& l : lines) {
            if (l.measuredRows == 0) {
                extra += extraRowsOfLength(l.length, charsPerRow);
                estimatedLength += l.length;
            }
        }
        const ExtraRowSpread spread(extra, estimatedLength);
        std::vector<qint64> rows;
        qint64 before = 0;
        for (const Line& l : lines) {
            if (l.measuredRows != 0) {
                rows.push_back(l.measuredRows);
            } else {
                rows.push_back(1 + spread.before(before + l.length) - spread.before(before));
                before += l.length;
            }
        }
        return rows;
    }
};

// The map against the model: the total, and for each line (or every `stride`th) its top row,
// its rows, its state, and lineAtRow of its first and last row. Returns what differs first.
inline QString compareHeightMap(const HeightMap& map, const HeightMapModel& model,
                                qint64 stride = 1)
{
    const qint64 n = qint64(model.lines.size());
    if (map.lineCount() != n)
        return QStringLiteral("lineCount %1, expected %2").arg(map.lineCount()).arg(n);
    if (map.charsPerRow() != model.charsPerRow)
        return QStringLiteral("charsPerRow differs");
    const std::vector<qint64> rows = model.rowsPerLine();
    qint64 top = 0;
    for (qint64 line = 0; line < n; ++line) {
        const qint64 r = rows[line];
        if (r < 1)
            return QStringLiteral("line %1 of the model has %2 rows").arg(line).arg(r);
        if (line % stride == 0 || line == n - 1) {
            if (map.rowOfLine(line) != top)
                return QStringLiteral("rowOfLine(%1) = %2, expected %3")
                    .arg(line)
                    .arg(map.rowOfLine(line))
                    .arg(top);
            if (map.rowsOfLine(line) != r)
                return QStringLiteral("rowsOfLine(%1) = %2, expected %3")
                    .arg(line)
                    .arg(map.rowsOfLine(line))
                    .arg(r);
            if (map.isMeasured(line) != (model.lines[line].measuredRows != 0))
                return QStringLiteral("isMeasured(%1) differs").arg(line);
            if (map.lineAtRow(top) != HeightMap::Position{line, 0} ||
                map.lineAtRow(top + r - 1) != HeightMap::Position{line, r - 1})
                return QStringLiteral("lineAtRow does not invert rowOfLine at line %1").arg(line);
        }
        top += r;
    }
    if (map.totalRows() != top)
        return QStringLiteral("totalRows %1, expected %2").arg(map.totalRows()).arg(top);
    if (map.rowOfLine(n) != top)
        return QStringLiteral("rowOfLine(lineCount) is not totalRows");
    if (n > 0 && map.lineAtRow(top + 5) != HeightMap::Position{n - 1, rows[n - 1] - 1})
        return QStringLiteral("a row beyond the text is not its last row");
    return {};
}

// One step of a random run, played on both.
struct HeightMapStep {
    enum Kind { Measure, Rewrap, Insert, Remove, ChangeLength } kind = Measure;
    qint64 line = 0;             // Measure, Insert, Remove, ChangeLength
    qint64 value = 0;            // rows, charsPerRow, count to remove, new length
    std::vector<qint64> lengths; // Insert
};

// Plays the step on both and checks that the line at the top of a view stays there: the anchor
// taken at `topRow` before the step gives, after it, a top row in the same line and row (the
// line moved by the lines inserted or removed before it, and the row cut to the line's rows).
inline QString playHeightMapStep(HeightMap& map, HeightMapModel& model, const HeightMapStep& s,
                                 qint64 topRow)
{
    HeightMap::Position anchor = map.lineAtRow(topRow);
    bool anchored = map.lineCount() > 0;
    switch (s.kind) {
    case HeightMapStep::Measure:
        map.setMeasured(s.line, s.value);
        model.setMeasured(s.line, s.value);
        break;
    case HeightMapStep::Rewrap:
        map.rewrap(int(s.value));
        model.rewrap(int(s.value));
        break;
    case HeightMapStep::Insert:
        map.insertLines(s.line, s.lengths);
        model.insertLines(s.line, s.lengths);
        if (s.line <= anchor.line)
            anchor.line += qint64(s.lengths.size());
        break;
    case HeightMapStep::Remove:
        map.removeLines(s.line, s.value);
        model.removeLines(s.line, s.value);
        if (anchor.line >= s.line && anchor.line < s.line + s.value)
            anchored = false;
        else if (anchor.line >= s.line + s.value)
            anchor.line -= s.value;
        break;
    case HeightMapStep::ChangeLength:
        map.lineLengthChanged(s.line, s.value);
        model.lineLengthChanged(s.line, s.value);
        break;
    }
    if (!anchored)
        return {};
    const qint64 newTop = map.anchorRow(anchor);
    const HeightMap::Position expected{anchor.line,
                                       std::min(anchor.row, map.rowsOfLine(anchor.line) - 1)};
    if (map.lineAtRow(newTop) != expected)
        return QStringLiteral("the anchor at line %1 row %2 moved")
            .arg(anchor.line)
            .arg(anchor.row);
    return {};
}
