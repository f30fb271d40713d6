#pragma once

#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;

// A title bar that a frameless box draws itself: the box's title and a close button, nothing
// else. It lies over the top of the box, across its width, and follows the box's title and width;
// dragging it moves the box.
class BoxTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit BoxTitleBar(QWidget* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_box;
    QLabel* m_title;
    QToolButton* m_closeButton;
    // Where a drag that the window system does not carry out grabbed the box, from its corner.
    std::optional<QPoint> m_grab;
};
