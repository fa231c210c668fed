// Links made from stored text. Only http, https and mailto addresses are
// ever opened; a mailto address must be one address and is percent-encoded,
// so that a stored value cannot add recipients, a subject or attachments.
// Text from which no such address can be formed is shown as plain text.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace qm {

struct LinkTarget {
    // A web link: the text itself when it begins with "http" (case-
    // sensitive), otherwise "https://" followed by it. None unless the result
    // is a valid http or https address with a host.
    static std::optional<QUrl> web(const QString& stored);
    // "mailto:" followed by the stored address, percent-encoded. None for an
    // empty address and for one that is not one address (isSingleMailAddress).
    static std::optional<QUrl> mail(const QString& address);
    // Only http, https and mailto addresses may be opened.
    static bool isOpenable(const QUrl& url);
};

} // namespace qm
