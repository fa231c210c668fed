// Watches the open store for damage found while the program runs: a finding
// of the walk over every page of the store, which it starts once start-up is
// over, or SQLITE_CORRUPT / SQLITE_NOTADB met by any connection to the store
// (StoreHealth). It tells of it once, on its own thread; what follows (the
// same question as a store that cannot be opened at start) is the
// application's.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

namespace qm {

class ModelContext;
class StoreHealth;

class StoreDamageWatcher : public QObject {
    Q_OBJECT
public:
    // After the window shows: late enough not to compete with start-up.
    static constexpr int defaultWalkDelayMsec = 5000;

    explicit StoreDamageWatcher(ModelContext* context, QObject* parent = nullptr);
    ~StoreDamageWatcher() override;

    // Starts the page walk msec from now, once the search texts read at
    // start are read (nothing when the store is closed by then).
    void startWalkLater(int msec);
    bool isDamaged() const { return told_; }

Q_SIGNALS:
    // The store is damaged (once).
    void damaged(const QString& reason);

private:
    QPointer<ModelContext> context_;
    std::shared_ptr<StoreHealth> health_;
    int listener_ = 0;
    QTimer walkTimer_;
    bool told_ = false;
};

} // namespace qm
