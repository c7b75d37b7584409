/*
 * Turns a response body into text by the charset parameter of its content type, falling back on
 * the media type when no usable charset is given.
 */
#include "platform/http_transport.h"

#include <QStringDecoder>

namespace ostrel {

QString HttpResponse::bodyText() const {
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray charset = parameter.mid(equals + 1).trimmed();
        // A quoted value loses its quotes before the lookup: "utf-8" in quotes becomes plain
        // utf-8.
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
        if (charset.compare("us-ascii", Qt::CaseInsensitive) == 0 ||
            charset.compare("ascii", Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(body);
        // Only the first charset parameter counts: it either decodes the body here or ends the
        // search.
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
        // A charset this platform cannot decode is read as if none was declared.
        break;
    }
    if (mediaType == "application/json")
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

} // namespace ostrel
