// A restless user on the main window over a small store of three active
// events: first every list mode and every kind of detail for each event and
// the portfolio, then a fixed number of random steps (fixed seed) among
// choosing events, modes and items, typing into the search panel (letters
// one at a time, deletions, words with no result, very long texts), moving
// through and opening results, opening the settings, the export sheet and
// the import sheet, and resizing the window. After every step the window
// is alive and settles, and no widget handled more than a few layout
// requests for it.
#include "services/GlobalSearchEngine.h"
#include "views/drafts/ExportSheet.h"
#include "views/importing/EventImportSheet.h"
#include "views/main/EventSidebar.h"
#include "views/main/ListPane.h"
#include "views/search/GlobalSearchOverlay.h"
#include "views/settings/SettingsView.h"

#include "LayoutRequestCounter.h"
#include "SearchRecords.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>

#include <random>

using namespace qm;
using namespace qmtest;

namespace {

constexpr unsigned seed = 20261215;
constexpr int randomSteps = 120;
// A step may lay out a pane and its rows a few times over; a fit that feeds
// back into itself asks without end.
constexpr int layoutRequestsPerWidget = 8;

const QSize windowSizes[] = { { 900, 600 },   { 1180, 680 },  { 1280, 800 }, { 1440, 900 },
                              { 1920, 1080 }, { 2560, 1440 }, { 1200, 1400 } };

struct Query {
    QString text;
    bool keyByKey;
};

struct WindowMonkey : WindowFixture {
    LayoutRequestCounter* counter = nullptr;
    std::mt19937 random{ seed };
    QList<std::optional<QUuid>> events;
    QList<QUuid> contacts, opportunities, drafts;
    QStringList companies;
    QList<Query> queries;

    void SetUp() override
    {
        WindowFixture::SetUp();
        addHarbourRecords(store);
        events = { std::nullopt, store.summit->id(), store.ces->id(), store.meetup->id(), store.oldExpo->id() };
        for (Contact* c : store.context()->fetch<Contact>()) {
            contacts.append(c->id());
            if (!c->company().trimmed().isEmpty() && !companies.contains(c->company())) companies.append(c->company());
        }
        for (Opportunity* o : store.context()->fetch<Opportunity>()) opportunities.append(o->id());
        for (FollowUpDraft* d : store.context()->fetch<FollowUpDraft>()) drafts.append(d->id());
        queries = { { QStringLiteral("harbor"), true },
                    { QStringLiteral("acme"), true },
                    { QStringLiteral("a"), true },
                    { QStringLiteral("  b"), true },
                    { QStringLiteral("zzqqxx"), true },
                    { QStringLiteral("Harbor Operations Lead"), true },
                    { QStringLiteral("harbor ").repeated(60), false },
                    { QString(400, QLatin1Char('w')), false },
                    { QStringLiteral("\u00C5ngstr\u00F6m \U0001F600 harbor"), true } };
        open();
        counter = new LayoutRequestCounter;
    }
    void TearDown() override
    {
        delete counter;
        WindowFixture::TearDown();
    }

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
    WindowSelection& selection() { return root->selection(); }
    GlobalSearchOverlay* overlay() { return root->searchOverlay(); }

    bool searchIdle()
    {
        const GlobalSearchEngine& engine = root->searchEngine();
        return !engine.isSearching() && !engine.hasPendingSearch();
    }
    // One step: the act, then the window settles within a few layout
    // requests per widget.
    void step(const QString& what, const std::function<void()>& act)
    {
        SCOPED_TRACE(qPrintable(what));
        counter->reset();
        act();
        ASSERT_TRUE(counter->settle([this] { return searchIdle(); }));
        EXPECT_LE(counter->most(), layoutRequestsPerWidget) << qPrintable(counter->busiestName());
        ASSERT_TRUE(window->isVisible());
    }

    void key(QWidget* to, int key, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(to, &release);
    }
    void enter(const Query& q)
    {
        QLineEdit* field = overlay()->field();
        if (!q.keyByKey) {
            field->setText(q.text);
            Q_EMIT field->textEdited(q.text);
            return;
        }
        for (const QChar ch : q.text) key(field, 0, QString(ch));
    }

    void chooseItemOfMode()
    {
        switch (selection().listMode()) {
        case ListMode::Dashboard: break;
        case ListMode::Contacts: selection().setSelectedContact(contacts[pick(int(contacts.size()))]); break;
        case ListMode::Companies: selection().setSelectedCompany(companies[pick(int(companies.size()))]); break;
        case ListMode::Opportunities:
            selection().setSelectedOpportunity(opportunities[pick(int(opportunities.size()))]);
            break;
        case ListMode::Drafts: selection().setSelectedDraft(drafts[pick(int(drafts.size()))]); break;
        }
    }

    // A window of its own over the main window: the settings (on a tab),
    // the export sheet of an event or the import sheet. Opened, the main
    // window resized under it, closed: three steps.
    void openResizeAndClose(int which)
    {
        QPointer<QWidget> shown;
        step(QStringLiteral("open a window of its own"), [&] {
            if (which == 0) {
                auto* settings = qobject_cast<SettingsView*>(app->openSettingsWindow());
                settings->tabs()->setCurrentIndex(pick(settings->tabs()->count()));
                shown = settings;
            } else if (which == 1) {
                Q_EMIT root->exportRequested(store.summit->id());
                shown = window->findChild<ExportSheet*>();
            } else {
                Q_EMIT root->sidebar()->importRequested();
                shown = window->findChild<EventImportSheet*>();
            }
        });
        ASSERT_TRUE(shown);
        step(QStringLiteral("resize under it"), [&] { window->resize(windowSizes[pick(int(std::size(windowSizes)))]); });
        step(QStringLiteral("close it"), [&] { shown->close(); });
    }
};

TEST_F(WindowMonkey, EveryViewThenRandomStepsLeaveTheWindowAliveAndSettled)
{
    // Every list mode and every kind of detail, for each event and the portfolio.
    for (const std::optional<QUuid>& event : events) {
        step(QStringLiteral("choose an event"), [&] { selection().setSelectedEvent(event); });
        for (ListMode mode : selection().availableModes()) {
            step(QStringLiteral("mode ") + toRaw(mode), [&] { selection().setListMode(mode); });
            step(QStringLiteral("an item of ") + toRaw(mode), [&] { chooseItemOfMode(); });
        }
    }

    // The search whose results end where the list's scroll bar comes and
    // goes, on the portfolio, typed key by key.
    step(QStringLiteral("the portfolio"), [&] { selection().setSelectedEvent(std::nullopt); });
    step(QStringLiteral("search the harbour"), [&] {
        selection().setShowGlobalSearch(true);
        enter(queries.first());
    });
    step(QStringLiteral("close the search panel"), [&] { key(overlay()->field(), Qt::Key_Escape); });

    const std::pair<const char*, std::function<void()>> acts[] = {
        { "choose an event", [&] { selection().setSelectedEvent(events[pick(int(events.size()))]); } },
        { "choose a mode",
          [&] {
              const QVector<ListMode> modes = selection().availableModes();
              selection().setListMode(modes[pick(int(modes.size()))]);
          } },
        { "choose an item", [&] { chooseItemOfMode(); } },
        { "open the search panel and type",
          [&] {
              selection().setShowGlobalSearch(true);
              enter(queries[pick(int(queries.size()))]);
          } },
        { "delete a few characters",
          [&] {
              selection().setShowGlobalSearch(true);
              for (int n = pick(6) + 1; n > 0; --n) key(overlay()->field(), Qt::Key_Backspace);
          } },
        { "move through the results",
          [&] {
              selection().setShowGlobalSearch(true);
              for (int n = pick(8) + 1; n > 0; --n) key(overlay()->field(), pick(3) ? Qt::Key_Down : Qt::Key_Up);
          } },
        { "open the highlighted result",
          [&] {
              selection().setShowGlobalSearch(true);
              key(overlay()->field(), Qt::Key_Return);
          } },
        { "close the search panel",
          [&] {
              if (!selection().showGlobalSearch()) return;
              if (pick(2)) key(overlay()->field(), Qt::Key_Escape);
              else key(overlay()->field(), Qt::Key_K, QString(), Qt::ControlModifier);
          } },
        { "resize the window", [&] { window->resize(windowSizes[pick(int(std::size(windowSizes)))]); } },
    };
    for (int which = 0; which < 3; ++which) openResizeAndClose(which);
    for (int i = 0; i < randomSteps; ++i) {
        if (pick(20) == 0) {
            openResizeAndClose(pick(3));
        } else {
            const auto& [what, act] = acts[pick(int(std::size(acts)))];
            step(QStringLiteral("%1: %2").arg(i).arg(QString::fromLatin1(what)), act);
        }
        if (HasFatalFailure()) return;
    }
}

} // namespace
