// The bar above the main window's columns that says when the store cannot
// be trusted to hold or show everything: it was found damaged while in use,
// a read of it failed (what is shown may be incomplete), or an automatic save
// failed (the changes wait in memory), or a command given in the window was
// refused and nothing of it saved (see WindowCommand). Plain text; to assistive technology
// a notification named "Store notice" whose description and text are the
// message, announced as it appears and as it changes. It updates in place,
// never takes the focus, and goes once the trouble is over (a later save
// succeeds; a failed read also goes once the context's retries read again
// without failing; a refused command's line goes once a later command is
// stored; a failed save's once nothing of the user's waits unsaved). A failed
// automatic save is told only while the user's own edits wait: the iPhone's
// changes that wait have their line in the sidebar's footer. Damage lasts for
// the run.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QLabel;

namespace qm {

class ModelContext;
class StoreHealth;

// What has gone wrong with the store, and what the notice says of it.
struct StoreTrouble {
    QString damage;         // SQLite's words; empty while the store is sound
    QString failedRead;     // the last read that failed since the last save
    // The last automatic save that failed since the last save, while edits
    // made in the window or by an assistant wait unsaved.
    QString failedAutosave;
    QString refusedCommand; // the last window command refused since the last one stored

    // The notice's text: empty when nothing is wrong. Damage says it all;
    // otherwise a refused command, a failed save and a failed read each
    // have their line.
    QString text() const;
    // After an automatic save failed with error: told only while edits of
    // the user's own (made in the window or by an assistant) wait unsaved.
    // The iPhone's changes are never among them (each is stored whole or
    // taken back, and waits in the sync service, which the sidebar's footer
    // tells), so a failure with nothing of the user's waiting says nothing.
    StoreTrouble afterAutosaveFailed(const QString& error, bool ownEditsWait) const;
    // What waited unsaved went without a save (taken back): the line of the
    // failed save goes with it.
    StoreTrouble afterEditsGone() const;
};

class StoreNotice : public QWidget {
    Q_OBJECT
public:
    // Watches context's reads, saves and health; hidden while all is well.
    explicit StoreNotice(ModelContext* context, QWidget* parent = nullptr);
    ~StoreNotice() override;

    const StoreTrouble& trouble() const { return trouble_; }
    QString text() const;

private:
    void present(const StoreTrouble& trouble);

    StoreTrouble trouble_;
    QLabel* label_;
    std::shared_ptr<StoreHealth> health_;
    int healthListener_ = 0;
};

} // namespace qm
