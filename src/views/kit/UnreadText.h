// What a view shows in place of a figure or a list it could not read from
// the store: never a zero or an empty list, which would read as data.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace qm {

struct UnreadText {
    // A figure that could not be read.
    static QString figure() { return QStringLiteral("\u2014"); }
    // A line in place of a list or a section that could not be read.
    static QString line() { return QCoreApplication::translate("qm::UnreadText", "Could not be read"); }
    // For assistive technology: "<what> could not be read".
    static QString about(const QString& what)
    {
        return QCoreApplication::translate("qm::UnreadText", "%1 could not be read").arg(what);
    }
};

} // namespace qm
