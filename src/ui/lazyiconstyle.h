#pragma once

#include <QProxyStyle>

// The platform's style, except that the pictures of the extension buttons of menu bars and
// toolbars (shown only when a bar is too narrow for its items) are built when first drawn. Qt's
// own styles build them from image files as each bar is made, and reading an image file loads
// and probes every image-format plugin installed, a cost at start-up for a picture never shown.
class LazyIconStyle : public QProxyStyle
{
    Q_OBJECT
public:
    // With no base, the platform's default style.
    explicit LazyIconStyle(QStyle* base = nullptr);

    QIcon standardIcon(StandardPixmap picture, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
