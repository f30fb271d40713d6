#include "ui/formgeometry.h"

#include "ui/scaling.h"

namespace
{
// "System" at 16 px character height; its "0" is 20 px high at the design resolution.
constexpr int DesignFontHeight = 16;
constexpr int DesignTextHeight = 20;
constexpr QSize DesignClient{500, 530};
constexpr QRect DesignPageControl{0, 32, 500, 481};
} // namespace

FormGeometry formGeometry(qreal ppi)
{
    const int textHeight = Scaling::fontHeight(DesignTextHeight, ppi);
    const auto pos = [textHeight](int value) {
        return Scaling::scaled(value, textHeight, DesignTextHeight);
    };
    const auto extent = [textHeight](int start, int length) {
        return Scaling::scaledExtent(start, length, textHeight, DesignTextHeight);
    };
    const QRect& pc = DesignPageControl;
    return {Scaling::fontHeight(DesignFontHeight, ppi), textHeight,
            QSize(pos(DesignClient.width()), pos(DesignClient.height())),
            QRect(pos(pc.left()), pos(pc.top()), extent(pc.left(), pc.width()),
                  extent(pc.top(), pc.height()))};
}
