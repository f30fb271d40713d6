#pragma once

#include <QTextLayout>
#include <QtGlobal>
#include <map>
#include <memory>
#include <utility>

// The laid-out pieces of the lines near the view, at most `capacity` of them: the one used
// least recently goes first. Keyed by line and piece within the line.
class LayoutCache
{
public:
    using Key = std::pair<qint64, qint64>; // line, piece

    explicit LayoutCache(std::size_t capacity) : m_capacity(capacity) {}

    QTextLayout* find(Key key);
    QTextLayout* insert(Key key, std::unique_ptr<QTextLayout> layout);
    void clear() { m_entries.clear(); }
    // Drops the pieces of lines [from, to) and moves the keys of the lines from `to` on by
    // `shift`, after an edit replaced those lines.
    void replaceLines(qint64 from, qint64 to, qint64 shift);
    // Drops the pieces of `line` from `piece` on.
    void dropPieces(qint64 line, qint64 piece);
    void drop(Key key) { m_entries.erase(key); }
    // Drops the entry that holds `layout`, if one does.
    void dropLayout(const QTextLayout* layout);

private:
    struct Entry {
        std::unique_ptr<QTextLayout> layout;
        quint64 used = 0;
    };
    std::map<Key, Entry> m_entries;
    std::size_t m_capacity;
    quint64 m_clock = 0;
};
