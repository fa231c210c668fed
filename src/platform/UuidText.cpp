#include "platform/UuidText.h"

#include <QByteArray>

namespace qm {

QString uuidText(const QUuid& id)
{
    // Written digit by digit: ids are turned into text for every row of a
    // store write and every record of an MCP answer.
    static const char16_t hex[] = u"0123456789ABCDEF";
    const QByteArray bytes = id.toRfc4122();
    QString out(36, Qt::Uninitialized);
    char16_t* p = reinterpret_cast<char16_t*>(out.data());
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = u'-';
        const auto b = static_cast<unsigned char>(bytes[i]);
        *p++ = hex[b >> 4];
        *p++ = hex[b & 0xF];
    }
    return out;
}

QString shortUuidText(const QUuid& id) { return uuidText(id).left(8); }

} // namespace qm
