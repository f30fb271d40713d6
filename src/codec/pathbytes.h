#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class QUrl;

// Paths as the system's bytes. On Linux a name is any bytes but "/" and NUL, in no particular
// encoding; Qt's own conversion replaces bytes that are not UTF-8, which would name another
// file or none. These are lossless, as the note codec is for file contents: valid UTF-8 is
// decoded as such, and every other byte becomes U+DC00 + byte, which encoding turns back into
// that byte.
QString decodePath(QByteArrayView bytes);
QByteArray encodePath(QStringView path);

// The path of a local file URL, its percent-encoded bytes decoded by decodePath; empty for any
// other URL.
QString localPathOfUrl(const QUrl& url);
