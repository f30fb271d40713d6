#include "ui/lazyiconstyle.h"

#include <QIconEngine>
#include <QPointer>

namespace
{
// A standard picture of a style, asked of the style at its first use.
class DeferredIcon : public QIconEngine
{
public:
    DeferredIcon(const QStyle* style, QStyle::StandardPixmap picture)
        : m_style(style), m_picture(picture)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // Asked when a button is laid out; the styles have every standard picture.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("DeferredIcon"); }
    QIconEngine* clone() const override { return new DeferredIcon(*this); }

private:
    const QIcon& icon()
    {
        if (!m_built && m_style) {
            m_built = true;
            m_real = m_style->standardIcon(m_picture);
        }
        return m_real;
    }

    QPointer<const QStyle> m_style;
    QStyle::StandardPixmap m_picture;
    bool m_built = false;
    QIcon m_real;
};
} // namespace

LazyIconStyle::LazyIconStyle(QStyle* base) : QProxyStyle(base) {}

QIcon LazyIconStyle::standardIcon(StandardPixmap picture, const QStyleOption* option,
                                  const QWidget* widget) const
{
    if (picture == SP_ToolBarHorizontalExtensionButton ||
        picture == SP_ToolBarVerticalExtensionButton)
        return QIcon(new DeferredIcon(baseStyle(), picture));
    return QProxyStyle::standardIcon(picture, option, widget);
}
