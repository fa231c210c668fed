// Writes follow-up drafts as .eml files that a mail client opens: one draft
// to a file the user picks, or a batch into a folder the user picks. Each
// file is one single-part MIME message whose quoted-printable HTML body is
// rendered from the draft's light Markdown (paragraphs, bullet lists, bold,
// italic). Reads drafts, their contacts and the settings; changes nothing.
#pragma once

#include "model/RecordTypes.h"
#include "services/ExportPanels.h"
#include "services/WorkerJob.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace qm {

class EMLExporter {
public:
    EMLExporter() = delete;

    static constexpr const char* senderAddress = "noreply@quillmere.local";
    static constexpr const char* messageIDDomain = "quillmere.local";
    static constexpr const char* placeholderAddress = "recipient@example.com";
    static constexpr const char* defaultSenderName = "Quillmere User";
    static constexpr const char* mailerLine = "X-Mailer: Quillmere Companion";

    // One file written by a batch export.
    struct ExportResult {
        QUrl fileURL;
        QString contactName; // the contact's full name, or "Unknown"
    };
    // One draft of a batch that could not be written.
    struct ExportFailure {
        QUuid draftID;
        QString contactName;
        QString filePath; // where it was to be written
        QString reason;
    };
    struct BatchOutcome {
        QList<ExportResult> results; // in the order of the drafts
        QList<ExportFailure> failures;
        // Files written with an empty To line: the contact's e-mail address
        // is not one address (isSingleMailAddress), so it was left out.
        QList<ExportResult> withoutRecipient;
        bool cancelled = false; // the user cancelled the folder panel
    };
    struct SingleOutcome {
        enum class Status { written, cancelled, failed };
        Status status = Status::cancelled;
        QUrl fileURL;  // when written, and where the write failed
        QString error; // why the write failed
        bool withoutRecipient = false; // written with an empty To line, as in BatchOutcome
    };

    // A draft's values as its message and file name use them.
    struct DraftValues {
        struct Recipient {
            QString firstName;
            QString lastName;
            std::optional<QString> email;
        };
        QUuid id;
        QString subject;
        QString body;
        std::optional<Recipient> contact; // none when the draft has no contact
    };
    static DraftValues valuesOf(const FollowUpDraft* draft);

    // Asks for a file through the save panel and writes the draft there,
    // replacing a file that is there.
    static SingleOutcome exportDraft(const FollowUpDraft* draft, ExportPanels& panels);
    // Asks for a folder and writes one file per draft under a free name;
    // then shows the first file written in the file manager.
    static BatchOutcome exportDraftsToFolder(const QList<FollowUpDraft*>& drafts, ExportPanels& panels);

    // The folder panel of a batch export; none when the user cancelled it.
    static std::optional<QString> chooseExportFolder(ExportPanels& panels);
    // A batch export's writing, for a worker thread: the drafts with the
    // given keys, in that order, read from the store file at storePath over
    // a connection of its own in one read transaction, each written to its
    // own file in folder (each file whole, under a temporary name until it
    // is complete). Asks stop before each draft; a cancelled export keeps
    // the files already written and says so. error says why the store could
    // not be read.
    static BatchOutcome writeDraftsFromStore(const QString& storePath, const QList<qint64>& draftKeys,
                                             const QString& folder, const QString& displayName, JobProgress* progress,
                                             const std::function<bool()>& stop, QString* error);

    // Building blocks.
    static QString exportDraftFileName(const FollowUpDraft* draft);
    static QString exportDraftFileName(const DraftValues& draft);
    // A path in folder where nothing exists yet: the name itself, else
    // "stem (2).ext", "stem (3).ext", …
    static QString uniqueFileURL(const QString& folder, const QString& fileName);
    // The message text of a draft, sent in the name of the settings' display name.
    static QString emlContent(const FollowUpDraft* draft);
    static QString emlContent(const FollowUpDraft* draft, const QString& displayName);
    static QString emlContent(const DraftValues& draft, const QString& displayName);
    static QString buildEML(const QString& subject, const QString& body, const QString& senderName,
                            const QString& senderAddress, const QString& recipientName,
                            const QString& recipientAddress);
    // The message with the From and To values as they are to stand.
    static QString buildMessage(const QString& subject, const QString& body, const QString& from, const QString& to);
    // False when the draft's contact has an e-mail address that is not one
    // address; such an address is never written into a message.
    static bool hasSingleAddress(const FollowUpDraft* draft);
    static bool hasSingleAddress(const DraftValues& draft);
    static QString formatAddress(const QString& displayName, const QString& address);
    static QString rfc2822Date(const QDateTime& moment);
    static QString generateMessageID();
    // The subject as written in its header line: as it is when plain ASCII,
    // else one RFC 2047 Base64 encoded word.
    static QString encodedSubject(const QString& subject);
    static QString markdownToHTML(const QString& body);
    static QString formatInline(const QString& line);

    // Writes text whole and atomically as UTF-8; false with the reason (the
    // system's words) when it is not written, a file at path then holding
    // what it held.
    static bool writeText(const QString& path, const QString& text, QString* error);

private:
    static void writeDraft(const DraftValues& draft, const QString& folder, const QString& displayName,
                           BatchOutcome& outcome);
};

} // namespace qm
