/*
 * Builds capture records and converts their type between the enumeration and the stored raw text.
 * Both constructors end in the same chain of setters, so a value is stored the same way whichever
 * one is used. Typed reads and writes of the type share one table through fromRaw and toRaw.
 */
#include "model/CaptureMedia.h"

#include "model/Contact.h"
#include "model/RawEnumTable.h"

namespace qm {

QM_RECORD_DEFINE(CaptureMedia, QM_CAPTURE_MEDIA_PROPERTIES)

namespace {

// Holds the stored spelling of each case. After a change to a text here, records saved with the
// former spelling read as other.
const std::pair<CaptureMedia::CaptureType, const char*> captureTypeTable[] = {
    { CaptureMedia::CaptureType::businessCard, "businessCard" },
    { CaptureMedia::CaptureType::badge, "badge" },
    { CaptureMedia::CaptureType::document, "document" },
    { CaptureMedia::CaptureType::nfc, "nfc" },
    { CaptureMedia::CaptureType::other, "other" },
};

} // namespace

// The delegated default constructor finishes first, so the setters work on a fully built record.
CaptureMedia::CaptureMedia(const QUuid& id, Contact* contact, const QDateTime& capturedAt, CaptureType captureType,
                           const QString& imageFileName, const std::optional<QString>& caption,
                           const std::optional<QString>& ocrExtractedText,
                           const std::optional<QString>& ocrParsedData, const std::optional<QString>& syncedFrom)
    : CaptureMedia()
{
    setId(id);
    setContact(contact);
    setCapturedAt(capturedAt);
    setCaptureTypeValue(captureType);
    setImageFileName(imageFileName);
    setCaption(caption);
    setOcrExtractedText(ocrExtractedText);
    setOcrParsedData(ocrParsedData);
    setSyncedFrom(syncedFrom);
}

CaptureMedia::CaptureMedia(Contact* contact, const QDateTime& capturedAt, CaptureType captureType,
                           const QString& imageFileName)
    : CaptureMedia(QUuid::createUuid(), contact, capturedAt, captureType, imageFileName, std::nullopt,
                   std::nullopt, std::nullopt, std::nullopt)
{
}

CaptureMedia::CaptureType CaptureMedia::captureTypeValue() const
{
    // A stored text such as "photo" matches no entry and gives other; the stored text itself is
    // not rewritten.
    return qm::fromRaw<CaptureType>(captureType()).value_or(CaptureType::other);
}

void CaptureMedia::setCaptureTypeValue(CaptureType v) { setCaptureType(qm::toRaw(v)); }

QString toRaw(CaptureMedia::CaptureType v) { return rawenum::toRaw(captureTypeTable, v); }

template <> std::optional<CaptureMedia::CaptureType> fromRaw<CaptureMedia::CaptureType>(const QString& raw)
{
    return rawenum::fromRaw(captureTypeTable, raw);
}

} // namespace qm
