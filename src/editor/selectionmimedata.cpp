/*
 * Offers plain text by running a producer at each request for it, until keep() puts a fixed result
 * in its place.
 */
#include "editor/selectionmimedata_p.h"

#include <utility>

namespace
{
const QString kTextPlain = QStringLiteral("text/plain");
} // namespace

SelectionMimeData::SelectionMimeData(Producer produce,
                                     std::shared_ptr<const OfferedRanges::Range> range)
    : m_produce(std::move(produce)), m_range(std::move(range))
{
}

void SelectionMimeData::keep()
{
    // The old producer runs before the assignment replaces it; if it gives nothing, that is kept
    // too, and later requests get nothing.
    m_produce = [text = m_produce()] { return text; };
}

bool SelectionMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == kTextPlain;
}

QStringList SelectionMimeData::formats() const
{
    return {kTextPlain};
}

QVariant SelectionMimeData::retrieveData(const QString& mimeType, QMetaType) const
{
    if (mimeType != kTextPlain)
        return {};
    const std::optional<QString> text = m_produce();
    return text ? QVariant(*text) : QVariant();
}
