#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QStringList>

// A picture compiled into the program: the drawing `name` at each of `sides` pixels, held as raw
// pixels in the resources (resources/CMakeLists.txt renders them). A side that is missing there
// is left out; with none the icon is null.
QIcon compiledPicture(const QString& name, const QList<int>& sides);

// A list of pictures addressed by index, shared by the menu and the toolbar.
class ImageList : public QObject
{
    Q_OBJECT
public:
    // The compiled pictures of these names, each at 16 px and, for scale 2, at 32 px.
    ImageList(const QStringList& names, QObject* parent);

    int count() const { return m_icons.size(); }
    // The picture at index; a null icon for -1 (no picture) or any index outside the list.
    QIcon icon(int index) const { return m_icons.value(index); }

private:
    QList<QIcon> m_icons;
};
