#pragma once

#include <QTextLayout>
#include <QtGlobal>
#include <map>
#include <memory>
#include <utility>

// The laid-out pieces of the lines near the view, at most `capacity` of them and `unitBudget`
// units of text in all (a long line's piece holds thousands, and its layout some 40 bytes a
// unit): the one used least recently goes first. Keyed by line and piece within the line.
class LayoutCache
{
public:
    using Key = std::pair<qint64, qint64>; // line, piece

    LayoutCache(std::size_t capacity, qsizetype unitBudget)
        : m_capacity(capacity), m_unitBudget(unitBudget)
    {
    }

    QTextLayout* find(Key key);
    QTextLayout* insert(Key key, std::unique_ptr<QTextLayout> layout);
    void clear()
    {
        m_entries.clear();
        m_units = 0;
    }
    // Drops the pieces of lines [from, to) and moves the keys of the lines from `to` on by
    // `shift`, after an edit replaced those lines.
    void replaceLines(qint64 from, qint64 to, qint64 shift);
    // Drops the pieces of `line` from `piece` on.
    void dropPieces(qint64 line, qint64 piece);
    void drop(Key key);
    qsizetype units() const { return m_units; }
    // Drops the entry that holds `layout`, if one does.
    void dropLayout(const QTextLayout* layout);

private:
    struct Entry {
        std::unique_ptr<QTextLayout> layout;
        quint64 used = 0;
    };
    void erase(std::map<Key, Entry>::iterator from, std::map<Key, Entry>::iterator to);

    std::map<Key, Entry> m_entries;
    std::size_t m_capacity;
    qsizetype m_unitBudget;
    qsizetype m_units = 0; // of the layouts held
    quint64 m_clock = 0;
};
