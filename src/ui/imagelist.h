#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QStringList>

// A list of pictures addressed by index, shared by the menu and the toolbar.
class ImageList : public QObject
{
    Q_OBJECT
public:
    ImageList(const QStringList& files, QObject* parent);

    int count() const { return icons.size(); }
    // The picture at index; a null icon for -1 (no picture) or any index outside the list.
    QIcon icon(int index) const { return icons.value(index); }

private:
    QList<QIcon> icons;
};
