#include "views/main/StoreNotice.h"

#include "platform/store/ModelContext.h"
#include "platform/store/StoreHealth.h"
#include "views/kit/Accessibility.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/NotificationCenter.h"
#include "views/kit/PlainLabel.h"
#include "views/main/WindowCommand.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace qm {

QString StoreTrouble::text() const
{
    if (!damage.isEmpty())
        return QStringLiteral("The store was found damaged while in use (%1). Nothing more is saved to it, and what is "
                              "shown may be incomplete.")
            .arg(damage);
    QStringList lines;
    if (!refusedCommand.isEmpty()) lines << refusedCommand;
    if (!failedAutosave.isEmpty())
        lines << QStringLiteral("Your latest changes could not be saved (%1). They are kept and saved with the next "
                                "save that succeeds.")
                     .arg(failedAutosave);
    if (!failedRead.isEmpty())
        lines << QStringLiteral("Part of the store could not be read (%1). What is shown may be incomplete.").arg(failedRead);
    return lines.join(QLatin1Char('\n'));
}

StoreTrouble StoreTrouble::afterAutosaveFailed(const QString& error, bool ownEditsWait) const
{
    StoreTrouble t = *this;
    t.failedAutosave = ownEditsWait ? error : QString();
    return t;
}

StoreTrouble StoreTrouble::afterEditsGone() const
{
    StoreTrouble t = *this;
    t.failedAutosave.clear();
    return t;
}

StoreNotice::StoreNotice(ModelContext* context, QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, withOpacity(BrandColor::danger(), 0.12));
    setPalette(p);
    label_ = plainLabel(QString(), BrandFont::bodyCompact(), BrandColor::danger(), this);
    label_->setWordWrap(true);
    label_->setFocusPolicy(Qt::NoFocus);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->addWidget(label_);
    setAccessibleName(QStringLiteral("Store notice"));
    setNotice(this, label_);
    setVisible(false);
    if (!context) return;

    // The news is taken from the event loop, never from within the read,
    // save or health call that brought it (a read may run while a view paints).
    connect(context, &ModelContext::readFailed, this, [this](const QString& error) {
        StoreTrouble t = trouble_;
        t.failedRead = error;
        present(t);
    }, Qt::QueuedConnection);
    // Judged as it is taken up: what waits unsaved then is what the line
    // speaks of. Only the user's own edits are ever left pending in the
    // context (a change from the iPhone is stored whole or taken back).
    QPointer<ModelContext> watched(context);
    connect(context, &ModelContext::autosaveFailed, this, [this, watched](const QString& error) {
        present(trouble_.afterAutosaveFailed(error, watched && watched->hasChanges()));
    }, Qt::QueuedConnection);
    // Edits taken back without a save: nothing of the user's waits any more.
    connect(context, &ModelContext::changed, this, [this, watched] {
        if (!trouble_.failedAutosave.isEmpty() && watched && !watched->hasChanges()) present(trouble_.afterEditsGone());
    });
    // The context's retries read again what failed: the store answers again.
    connect(context, &ModelContext::readsRecovered, this, [this] {
        StoreTrouble t = trouble_;
        t.failedRead.clear();
        present(t);
    }, Qt::QueuedConnection);
    // A save that succeeds stores what waited and shows the store answers again.
    connect(context, &ModelContext::saved, this, [this] {
        StoreTrouble t = trouble_;
        t.failedAutosave.clear();
        t.failedRead.clear();
        present(t);
    }, Qt::QueuedConnection);
    // A command refused in this window's store stays told until one is stored.
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this, key = quintptr(context)](const QString& name, const QVariantMap& info) {
                if (name != QLatin1String(WindowCommand::endedNotification) || WindowCommand::contextOf(info) != key)
                    return;
                StoreTrouble t = trouble_;
                t.refusedCommand = info.value(QStringLiteral("message")).toString();
                present(t);
            });
    health_ = context->storeHealth();
    if (health_) {
        // Called on the thread that found the damage, with the health locked:
        // it only posts the news here. No call comes once the destructor has
        // unsubscribed, and a posted one goes with this object.
        healthListener_ = health_->subscribe([this](const QString& reason) {
            QMetaObject::invokeMethod(this, [this, reason] {
                StoreTrouble t = trouble_;
                t.damage = reason.isEmpty() ? QStringLiteral("the store cannot be read") : reason;
                present(t);
            }, Qt::QueuedConnection);
        });
    }
}

StoreNotice::~StoreNotice()
{
    if (health_ && healthListener_) health_->unsubscribe(healthListener_);
}

QString StoreNotice::text() const { return label_->text(); }

void StoreNotice::present(const StoreTrouble& trouble)
{
    trouble_ = trouble;
    const QString text = trouble_.text();
    const bool changed = label_->text() != text;
    if (changed) label_->setText(text);
    setVisible(!text.isEmpty());
    // Told once shown, so that the news reaches a notice that can be read.
    if (!changed || text.isEmpty()) return;
    announceNotice(this);
}

} // namespace qm
