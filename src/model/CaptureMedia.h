// One image captured for a contact on the iPhone (business card, badge,
// document, NFC read or other) with the text recognised in it. The image
// itself is a file named imageFileName in the photos folder of the contact's
// event.
#pragma once

#include "model/RawEnum.h"
#include "model/RecordTypes.h"
#include "platform/store/RecordMacros.h"

#define QM_CAPTURE_MEDIA_PROPERTIES(A, R)                                                             \
    A(Uuid, id, Id, QM_NONE, qm::Unique)                                                              \
    R(ToOne, contact, Contact, Contact, captures, Nullify, qm::ExplicitRule | qm::InverseDeclared)    \
    A(Date, capturedAt, CapturedAt, QM_NONE, 0)                                                       \
    A(Text, captureType, CaptureType, QM_NONE, 0)                                                     \
    A(Text, imageFileName, ImageFileName, QM_NONE, 0)                                                 \
    A(OptText, caption, Caption, QM_NONE, 0)                                                          \
    A(OptText, ocrExtractedText, OcrExtractedText, QM_NONE, 0)                                        \
    A(OptText, ocrParsedData, OcrParsedData, QM_NONE, 0)                                              \
    A(OptText, syncedFrom, SyncedFrom, QM_NONE, 0)

namespace qm {

class CaptureMedia : public qm::Record {
    QM_RECORD(CaptureMedia, QM_CAPTURE_MEDIA_PROPERTIES)

    // What the image shows; kept in `captureType` as its raw text.
    enum class CaptureType { businessCard, badge, document, nfc, other };

    // A new, unattached capture holding the given values.
    CaptureMedia(const QUuid& id, Contact* contact, const QDateTime& capturedAt, CaptureType captureType,
                 const QString& imageFileName, const std::optional<QString>& caption,
                 const std::optional<QString>& ocrExtractedText, const std::optional<QString>& ocrParsedData,
                 const std::optional<QString>& syncedFrom);
    // The same with a new random id and the four optional texts none; the
    // caller sets those afterwards.
    CaptureMedia(Contact* contact, const QDateTime& capturedAt, CaptureType captureType,
                 const QString& imageFileName);

    // `captureType` as its enumeration; a stored text that names no case reads as other.
    CaptureType captureTypeValue() const;
    void setCaptureTypeValue(CaptureType type);
};

QString toRaw(CaptureMedia::CaptureType v);
template <> std::optional<CaptureMedia::CaptureType> fromRaw<CaptureMedia::CaptureType>(const QString& raw);

} // namespace qm
