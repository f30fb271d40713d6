#include "editor/layoutcache.h"

#include <algorithm>

QTextLayout* LayoutCache::find(Key key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return nullptr;
    it->second.used = ++m_clock;
    return it->second.layout.get();
}

QTextLayout* LayoutCache::insert(Key key, std::unique_ptr<QTextLayout> layout)
{
    drop(key);
    const qsizetype units = layout->text().size();
    while (!m_entries.empty() &&
           (m_entries.size() >= m_capacity || m_units + units > m_unitBudget)) {
        const auto oldest =
            std::min_element(m_entries.begin(), m_entries.end(),
                             [](auto& a, auto& b) { return a.second.used < b.second.used; });
        erase(oldest, std::next(oldest));
    }
    m_units += units;
    Entry& entry = m_entries[key];
    entry.layout = std::move(layout);
    entry.used = ++m_clock;
    return entry.layout.get();
}

void LayoutCache::replaceLines(qint64 from, qint64 to, qint64 shift)
{
    erase(m_entries.lower_bound({from, 0}), m_entries.lower_bound({to, 0}));
    if (shift == 0)
        return;
    std::map<Key, Entry> moved;
    for (auto it = m_entries.lower_bound({to, 0}); it != m_entries.end();) {
        auto node = m_entries.extract(it++);
        node.key().first += shift;
        moved.insert(std::move(node));
    }
    m_entries.merge(moved);
}

void LayoutCache::dropPieces(qint64 line, qint64 piece)
{
    erase(m_entries.lower_bound({line, piece}), m_entries.lower_bound({line + 1, 0}));
}

void LayoutCache::drop(Key key)
{
    const auto it = m_entries.find(key);
    if (it != m_entries.end())
        erase(it, std::next(it));
}

void LayoutCache::erase(std::map<Key, Entry>::iterator from, std::map<Key, Entry>::iterator to)
{
    for (auto it = from; it != to; ++it)
        m_units -= it->second.layout->text().size();
    m_entries.erase(from, to);
}

void LayoutCache::dropLayout(const QTextLayout* layout)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [layout](auto& entry) {
        return entry.second.layout.get() == layout;
    });
    if (it != m_entries.end())
        erase(it, std::next(it));
}
