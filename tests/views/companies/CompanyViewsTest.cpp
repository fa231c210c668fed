#include "views/companies/CompanyDetailView.h"
#include "views/companies/CompanyListView.h"
#include "views/companies/CompanyRowDelegate.h"
#include "views/companies/DetailRowButton.h"
#include "views/contacts/ContactDetailView.h"
#include "views/contacts/ContactOpportunitiesSection.h"
#include "views/kit/QMEmptyState.h"
#include "views/kit/SectionCard.h"
#include "views/main/DetailPane.h"
#include "views/main/ListPane.h"

#include "views/RenderedInk.h"
#include "support/KeyTyping.h"
#include "views/WindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>

using namespace qm;
using namespace qmtest;

namespace {

struct CompanyViews : WindowFixture {
    CompanyListView* list() { return qobject_cast<CompanyListView*>(root->listPane()->contentWidget()); }
    CompanyDetailView* detail() { return qobject_cast<CompanyDetailView*>(root->detailPane()->detailView()); }

    void openCompanies()
    {
        open();
        root->selection().setSelectedEvent(store.summit->id());
        root->selection().setListMode(ListMode::Companies);
        pump();
    }

    QStringList rowNames()
    {
        QStringList out;
        QAbstractItemModel* m = list()->list()->model();
        for (int i = 0; i < m->rowCount(); ++i) out << m->index(i, 0).data().toString();
        return out;
    }
};

TEST_F(CompanyViews, ListGroupsSearchesAndFollowsTheStoreInPlace)
{
    store.bob->setInteractionRating(4);
    store.bob->setOwnedBy(QStringLiteral("Maria Lopez"));
    store.context()->save();
    openCompanies();
    CompanyListView* view = list();
    ASSERT_TRUE(view);
    // "Acme" and "Acme " are one company, named after the first member.
    EXPECT_EQ(rowNames(), (QStringList{ "Acme", "Beta Labs" }));
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("2 companies"));
    EXPECT_EQ(view->footerLabel()->text(), QStringLiteral("2 companies"));
    EXPECT_EQ(root->listPane()->countText(), QStringLiteral("2 companies")); // the bar agrees
    const QModelIndex beta = view->list()->model()->index(1, 0);
    EXPECT_EQ(beta.data(CompanyRowDelegate::CountTextRole).toString(), QStringLiteral("1 contact"));
    EXPECT_EQ(beta.data(CompanyRowDelegate::StarsRole).toInt(), 4);
    EXPECT_EQ(beta.data(CompanyRowDelegate::OwnersTextRole).toString(), QStringLiteral("Owner: Maria L."));
    EXPECT_EQ(view->list()->model()->index(0, 0).data(CompanyRowDelegate::UnownedTextRole).toString(),
              QStringLiteral("2 unowned"));

    // The sort menu offers the four orders; "Most Contacts" puts Acme first.
    ASSERT_EQ(view->sortMenu()->count(), 4);
    EXPECT_EQ(view->sortMenu()->itemText(0), QStringLiteral("A\u2013Z"));
    view->sortMenu()->setCurrentIndex(1);
    EXPECT_EQ(rowNames(), (QStringList{ "Acme", "Beta Labs" }));

    // Search keeps its text and focus while the store changes under it.
    window->activateWindow();
    view->searchField()->setFocus();
    qm::test::typeInto(view->searchField(), QStringLiteral("BETA"));
    EXPECT_EQ(rowNames(), QStringList{ "Beta Labs" });
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("1 company"));
    EXPECT_EQ(view->footerLabel()->text(), QStringLiteral("1 companies"));
    store.bob->setCompany(QStringLiteral("Gamma"));
    pump();
    EXPECT_EQ(list(), view); // the same view, updated in place
    EXPECT_TRUE(view->emptyState()->isVisibleTo(view));
    EXPECT_EQ(view->emptyState()->titleLabel()->text(), QStringLiteral("No companies"));
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("0 companies"));
    EXPECT_EQ(view->searchField()->text(), QStringLiteral("BETA"));
    EXPECT_TRUE(view->searchField()->hasFocus());

    // A click selects by the display name, and the row shows it.
    view->searchField()->clear();
    const int acme = view->rowOf(QStringLiteral("Acme"));
    ASSERT_GE(acme, 0);
    Q_EMIT view->list()->clicked(view->list()->model()->index(acme, 0));
    EXPECT_EQ(root->selection().selectedCompany(), QStringLiteral("Acme"));
    EXPECT_TRUE(view->list()->model()->index(acme, 0).data(CompanyRowDelegate::SelectedRole).toBool());
    // A store change that reorders the rows does not select another company.
    store.ann->setCompany(QStringLiteral("Zeta"));
    pump();
    EXPECT_EQ(root->selection().selectedCompany(), QStringLiteral("Acme"));
}

TEST_F(CompanyViews, DetailShowsTheCompanyAndLeadsToContactsAndOpportunities)
{
    store.zoe->setCompanyIndustry(QStringLiteral("Robotics"));
    store.zoe->setCompanyWebsite(QStringLiteral("acme.example"));
    store.zoe->setIsTarget(true);
    store.zoe->setTitle(QStringLiteral("<b>CTO</b>"));
    store.bigDeal->setCompanyName(QStringLiteral("  ACME"));
    store.context()->save();
    openCompanies();
    root->selection().setSelectedCompany(QStringLiteral("Acme"));
    pump();
    CompanyDetailView* view = detail();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->heading()->text(), QStringLiteral("Acme"));
    // Ann Lee first: the facts come from her, so Zoe's are not shown.
    ASSERT_EQ(view->contactRows().size(), 2);
    EXPECT_EQ(view->contactRows()[0]->accessibleName(), QStringLiteral("Ann Lee"));
    EXPECT_TRUE(view->factValues().isEmpty());
    EXPECT_EQ(view->contactsCard()->titleLabel()->text(), QStringLiteral("Contacts (2)"));
    EXPECT_EQ(view->contactRows()[1]->line(1)->text(), QStringLiteral("<b>CTO</b>"));
    EXPECT_EQ(view->contactRows()[1]->line(1)->textFormat(), Qt::PlainText);
    QStringList badges;
    for (QLabel* b : view->badges()) badges << b->text();
    // Ann has a waiting draft; both are met.
    EXPECT_EQ(badges, (QStringList{ "Target organization", "2 contacts", "2 met", "1 draft" }));
    ASSERT_TRUE(view->nextActionButton()->isVisibleTo(view));
    EXPECT_EQ(view->data().nextAction->text, QStringLiteral("Review Ann Lee\u2019s follow-up draft"));
    ASSERT_EQ(view->opportunityRows().size(), 1);
    EXPECT_EQ(view->opportunityRows()[0]->line(1)->text(), QStringLiteral("Exploring \u00B7 Unknown"));

    // A change of the first member's facts shows at once, in the same view.
    store.ann->setCompanyIndustry(QStringLiteral("Software"));
    pump();
    EXPECT_EQ(detail(), view);
    ASSERT_EQ(view->factValues().size(), 1);
    EXPECT_EQ(view->factValues()[0]->text(), QStringLiteral("Software"));

    view->nextActionButton()->click();
    EXPECT_EQ(root->selection().listMode(), ListMode::Contacts);
    EXPECT_EQ(root->selection().selectedContact(), store.ann->id());
}

// A company written with a precomposed accent on the contact and a decomposed
// one on the opportunity is one company everywhere: the contact's linked
// opportunities, and the company list's search typed either way.
TEST_F(CompanyViews, AccentsEncodedEitherWayNameOneCompany)
{
    Contact* jose = store.addContact(store.summit, QStringLiteral("Jos\u00E9"), QStringLiteral("Ruiz"),
                                     QStringLiteral("Caf\u00E9 Noir"));
    auto* bar = new Opportunity(QStringLiteral("Espresso bar"), QStringLiteral("CAFE\u0301 NOIR "), store.summit);
    store.context()->insert(bar);
    ASSERT_TRUE(store.context()->save());
    const QUuid joseID = jose->id();
    openCompanies();

    // The company list finds it by a decomposed query.
    list()->searchField()->setFocus();
    qm::test::typeInto(list()->searchField(), QStringLiteral("cafe\u0301"));
    pump();
    EXPECT_EQ(rowNames(), QStringList{ QStringLiteral("Caf\u00E9 Noir") });

    // The contact's detail links the opportunity.
    root->selection().setListMode(ListMode::Contacts);
    root->selection().setSelectedContact(joseID);
    pump();
    auto* contact = qobject_cast<ContactDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->opportunities()->rowCount(), 1);
    EXPECT_FALSE(contact->opportunities()->isHidden());

    app.reset();
    QString error;
    auto reopened = makeContainer(store.storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    ASSERT_TRUE(reopened->mainContext()->find<Contact>(joseID));
    EXPECT_EQ(reopened->mainContext()->find<Contact>(joseID)->company(), QStringLiteral("Caf\u00E9 Noir"));
}

} // namespace

namespace {

// Every secondary line of the company detail is drawn in its own colour on
// screen, and the two link rows stand 4 points apart.
TEST_F(CompanyViews, DetailLinesShowTheirColoursAndLinksStandClose)
{
    store.ann->setTitle(QStringLiteral("Head of Sales"));
    store.ann->setEmail(QStringLiteral("ann@acme.example"));
    store.ann->setCompanyWebsite(QStringLiteral("acme.example"));
    store.ann->setCompanyLinkedInURL(QStringLiteral("linkedin.com/company/acme"));
    store.ann->setIsTarget(true);
    store.bigDeal->setCurrency(QStringLiteral("CHF"));
    store.context()->save();
    openCompanies();
    window->resize(1280, 800);
    root->selection().setSelectedCompany(QStringLiteral("Acme"));
    pump(100);
    CompanyDetailView* view = detail();
    ASSERT_TRUE(view);
    ASSERT_GE(view->contactRows().size(), 1);
    ASSERT_EQ(view->opportunityRows().size(), 1);
    DetailRowButton* ann = view->contactRows()[0];
    DetailRowButton* deal = view->opportunityRows()[0];
    const struct {
        const char* what;
        QLabel* label;
        QColor colour;
    } cases[] = {
        { "next action", view->nextActionButton()->line(0), QColor(0x2D5F3F) },
        { "title", ann->line(1), QColor(0x4B5563) },
        { "e-mail", ann->line(2), QColor(0x6B6660) },
        { "Met", ann->trailing(0), QColor(0x2D5F3F) },
        { "Target", ann->trailing(1), QColor(0x2D5F3F) },
        { "stage line", deal->line(1), QColor(0x4B5563) },
        { "value", deal->trailing(0), QColor(0x2D5F3F) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.label && c.label->isVisibleTo(view));
        const QColor seen = inkColour(renderedArea(c.label));
        EXPECT_LE(colourDistance(seen, c.colour), 24) << qPrintable(seen.name());
    }

    QWidget* website = view->websiteLink()->parentWidget();
    QWidget* linkedIn = view->linkedInLink()->parentWidget();
    ASSERT_TRUE(website->isVisibleTo(view) && linkedIn->isVisibleTo(view));
    EXPECT_EQ(linkedIn->y() - website->geometry().bottom() - 1, 4);
    // Each row is as tall as its line of text, no taller.
    EXPECT_LE(website->height(), QFontMetrics(view->websiteLink()->font()).height() + 2);
}

} // namespace
