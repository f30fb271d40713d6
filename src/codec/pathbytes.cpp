#include "codec/pathbytes.h"

#include "codec/codecsteps_p.h"

#include <QUrl>

QString decodePath(QByteArrayView bytes)
{
    QString path(bytes.size(), Qt::Uninitialized); // one unit per byte at most
    auto* const start = reinterpret_cast<char16_t*>(path.data());
    char16_t* out = start;
    const auto* in = reinterpret_cast<const uchar*>(bytes.data());
    const auto* const end = in + bytes.size();
    while (in < end) {
        if (*in < 0x80)
            *out++ = *in++; // CR and LF too: they are ordinary bytes of a name
        else
            codec::decodeMultiByte(in, end, out);
    }
    path.truncate(out - start);
    return path;
}

QByteArray encodePath(QStringView path)
{
    QByteArray bytes(path.size() * 3, Qt::Uninitialized); // three bytes per unit at most
    auto* const start = reinterpret_cast<uchar*>(bytes.data());
    uchar* out = start;
    const char16_t* in = path.utf16();
    const char16_t* const end = in + path.size();
    while (in < end) {
        if (*in == codec::kLineBreak) // the codec's step would write a line break as CR LF
            *out++ = uchar(*in++);
        else
            codec::encodeUtf8Unit(in, end, out);
    }
    bytes.truncate(out - start);
    return bytes;
}

QString localPathOfUrl(const QUrl& url)
{
    // A file URL of another host names no file here.
    const QString host = url.host();
    if (!url.isLocalFile() || !(host.isEmpty() || host == u"localhost"))
        return {};
    return decodePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}
