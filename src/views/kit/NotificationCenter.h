// The in-process notifications that connect menu commands and views, posted
// and observed by name with an optional table of user info.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace qm {

inline constexpr const char* toggleGlobalSearchNotification = "com.quillmere.toggleGlobalSearch";
inline constexpr const char* triggerCSVExportNotification = "com.quillmere.triggerCSVExport";
inline constexpr const char* navigateToDraftNotification = "com.quillmere.navigateToDraft";
// Posted as the application ends: editors that keep typed text until an
// edit is done write it into the record now.
inline constexpr const char* commitEditsNotification = "com.quillmere.commitEdits";

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& defaultCenter();

    void post(const QString& name, const QVariantMap& userInfo = {});

Q_SIGNALS:
    void posted(const QString& name, const QVariantMap& userInfo);
};

} // namespace qm
