#include "ui/formgeometry_p.h"
#include "ui/scaling_p.h"

namespace
{
// "System" at 16 px character height; its "0" is 20 px high at the design resolution.
constexpr int kDesignFontHeight = 16;
constexpr int kDesignTextHeight = 20;
constexpr QSize kDesignClient{500, 530};
constexpr QRect kDesignPageControl{0, 32, 500, 481};
} // namespace

FormGeometry formGeometry(qreal ppi)
{
    const int textHeight = Scaling::fontHeight(kDesignTextHeight, ppi);
    const auto pos = [textHeight](int value) {
        return Scaling::scaled(value, textHeight, kDesignTextHeight);
    };
    const auto extent = [textHeight](int start, int length) {
        return Scaling::scaledExtent(start, length, textHeight, kDesignTextHeight);
    };
    const QRect& pc = kDesignPageControl;
    return {Scaling::fontHeight(kDesignFontHeight, ppi), textHeight,
            QSize(pos(kDesignClient.width()), pos(kDesignClient.height())),
            QRect(pos(pc.left()), pos(pc.top()), extent(pc.left(), pc.width()),
                  extent(pc.top(), pc.height()))};
}
