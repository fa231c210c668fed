// libFuzzer target: arbitrary bytes into the envelope and payload decoders (and
// the other readers of outside text: the QR payload and the stored bond).
// Besides not crashing, every decoded value must survive a second trip:
// encode(decode(encode(decode(x)))) == encode(decode(x)).
#include "peer/PairingBond.h"
#include "peer/PairingPayload.h"
#include "peer/SyncEnvelope.h"
#include "peer/SyncPayload.h"

#include <cstdint>
#include <cstdlib>

using namespace qm;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkPayload(SyncMessageType type, const QByteArray& bytes)
{
    const std::optional<SyncPayload> first = decodeSyncPayload(type, bytes);
    if (!first)
        return;
    std::visit(
        [&](const auto& record) {
            using T = std::decay_t<decltype(record)>;
            if constexpr (!std::is_same_v<T, std::monostate>) {
                const std::optional<QByteArray> encoded = syncEncode(record);
                require(encoded.has_value());
                const std::optional<T> again = syncDecode<T>(*encoded);
                require(again.has_value());
                require(*again == record);
                require(syncEncode(*again) == encoded);
            }
        },
        *first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const std::optional<JSONValue> v = SyncJson::parse(bytes)) {
        const std::optional<QByteArray> written = SyncJson::write(*v);
        require(written.has_value());
        require(SyncJson::parse(*written).has_value());
        require(SyncJson::write(*SyncJson::parse(*written)) == written);
    }

    if (const std::optional<SyncEnvelope> e = SyncEnvelope::decode(bytes)) {
        const std::optional<QByteArray> encoded = e->encode();
        require(encoded.has_value());
        const std::optional<SyncEnvelope> again = SyncEnvelope::decode(*encoded);
        require(again.has_value() && again->encode() == encoded);
        e->isAcceptable(QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="));
        checkPayload(e->type, e->payload);
    }

    // The first byte picks a payload type; the rest is the payload.
    if (size > 0) {
        const auto& types = allSyncMessageTypes();
        checkPayload(types[data[0] % types.size()], bytes.mid(1));
    }

    PairingPayload::fromQRText(QString::fromLatin1(bytes));
    if (const std::optional<PairingBond> bond = PairingBond::fromStoredJson(bytes)) {
        bond->sharedSecret();
        require(PairingBond::fromStoredJson(bond->toStoredJson()).has_value());
    }
    return 0;
}
