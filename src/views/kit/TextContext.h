// A translation context for the plain logic classes that are not QObjects:
// `constexpr TextContext trDraftList{ "DraftList" };` then `trDraftList("Sent")`.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace qm {

struct TextContext {
    const char* context;

    QString operator()(const char* text) const { return QCoreApplication::translate(context, text); }
};

} // namespace qm
