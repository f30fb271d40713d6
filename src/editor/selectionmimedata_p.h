#pragma once

#include "editor/offeredranges.h"

#include <QMimeData>
#include <functional>
#include <optional>

// A text offered to other programs (the clipboard, the X11 selection, a drag) without a copy:
// `produce` makes it each time a program asks for it, and gives nothing where the text it was
// taken from is gone or the copy would not fit in memory. keep() makes it once and holds it,
// for an offer that must outlast that text. `range` is where the text was taken from.
class SelectionMimeData : public QMimeData
{
    Q_OBJECT
public:
    using Producer = std::function<std::optional<QString>()>;
    SelectionMimeData(Producer produce, std::shared_ptr<const OfferedRanges::Range> range);

    void keep();
    const OfferedRanges::Range& range() const { return *m_range; }

    bool hasFormat(const QString& mimeType) const override;
    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    Producer m_produce;
    std::shared_ptr<const OfferedRanges::Range> m_range;
};
