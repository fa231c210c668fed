// Questions the store answers in SQL, on a small schema of its own (shelves
// holding books): a predicate run in SQL gives the records, in the order,
// that its C++ closure twin gives, with and without unsaved inserts, changes
// and deletions; counts, aggregates and projections agree with the records;
// reading one property reads that property; memory is given back.
#include "platform/store/ModelContainer.h"
#include "platform/store/RecordMacros.h"
#include "platform/store/StoreFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <map>

// Each property list below names the other record as the type of its relationship, so both classes
// are declared before either list is expanded.
class Shelf;
class Book;

// QM_RECORD and QM_RECORD_DEFINE are both given this list, so a property is added or renamed here
// once for the declaration and the definition. The relationship names its inverse, shelf, and the
// one in BOOK_PROPS names books: rename either and the other list must follow.
#define SHELF_PROPS(A, R)                                                    \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique)                                 \
    A(Text, label, Label, QM_NONE, 0)                                        \
    R(ToMany, books, Books, Book, shelf, Cascade, qm::ExplicitRule)

// Optional properties stand beside plain ones so that the tests can tell none from zero, false or
// empty text. The summary alone is marked as a long text, and the test on reading one property
// depends on that: it expects the summary to stay unread when the short values come in.
#define BOOK_PROPS(A, R)                                                     \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique)                                 \
    A(Text, title, Title, QM_NONE, 0)                                        \
    A(OptText, subtitle, Subtitle, QM_NONE, 0)                               \
    A(Int, pages, Pages, QM_VAL(0), 0)                                       \
    A(OptInt, rating, Rating, QM_NONE, 0)                                    \
    A(OptDouble, price, Price, QM_NONE, 0)                                   \
    A(Bool, lent, Lent, QM_VAL(false), 0)                                    \
    A(OptDate, readAt, ReadAt, QM_NONE, 0)                                   \
    A(TextList, readers, Readers, QM_VAL(QStringList()), 0)                  \
    A(OptText, summary, Summary, QM_NONE, qm::LongText)                      \
    R(ToOne, shelf, Shelf, Shelf, books, Nullify, qm::InverseDeclared)

// The names used below, such as titleKey, P_pages and setTitle(), are made from the lists by these
// macros, so searching for their declarations finds only the lists.
class Shelf : public qm::Record { QM_RECORD(Shelf, SHELF_PROPS) };
class Book : public qm::Record { QM_RECORD(Book, BOOK_PROPS) };
QM_RECORD_DEFINE(Shelf, SHELF_PROPS)
QM_RECORD_DEFINE(Book, BOOK_PROPS)

using qm::FetchDescriptor;
using qm::Predicate;

// Projections and aggregates take the keys of their own record type only,
// and their results are read through the handles that asking returned.
template <class P, class K> concept ProjectionTakes = requires(P p, K key) { p.add(key); };
// A requires-expression turns a call that does not compile into false instead of a build error.
// That works only where the method's declaration refuses the argument: a template that accepted
// every type and failed inside its body would count as accepting it. The key here may also be a
// whole predicate, as one of the assertions below uses it.
template <class A, class K> concept AggregatesCount = requires(A a, K key) { a.count(key); };
template <class A, class K> concept AggregatesSum = requires(A a, K key) { a.sum(key); };
// The visitor does nothing and takes the row as the store hands it over, so the answer depends on
// whether the projection belongs to the record type being fetched.
template <class T, class P> concept ContextProjects = requires(qm::ModelContext* c, FetchDescriptor<T> d, P p) {
    c->project(d, p, [](const qm::ProjectedRow&) {});
};
template <class T, class A> concept ContextAggregates = requires(qm::ModelContext* c, Predicate<T> w, A a) {
    c->aggregate(w, a);
};
// Rows of a projection and results of an aggregate have handles of different types. These two
// concepts check that neither reader takes the other's handle, nor a plain number in place of a
// figure.
template <class H> concept RowReads = requires(const qm::ProjectedRow& r, H h) { r.text(h); };
template <class H> concept ResultReads = requires(const qm::AggregateResult& r, H h) { r.count(0, h); };

// For each concept at least one call that must compile stands beside those that must not. Without
// it, a renamed method would make the concept false for every type, and the refusals would go on
// passing while checking nothing.
static_assert(ProjectionTakes<qm::Projection<Book>, decltype(Book::titleKey)>);
static_assert(ProjectionTakes<qm::Projection<Book>, decltype(Book::shelfKey)>);
static_assert(!ProjectionTakes<qm::Projection<Book>, decltype(Shelf::labelKey)>);
static_assert(!ProjectionTakes<qm::Projection<Book>, int>, "a bare property index is not a column");
static_assert(AggregatesSum<qm::Aggregates<Book>, decltype(Book::pagesKey)>);
static_assert(!AggregatesSum<qm::Aggregates<Book>, decltype(Shelf::labelKey)>);
static_assert(AggregatesCount<qm::Aggregates<Book>, Predicate<Book>>);
static_assert(!AggregatesCount<qm::Aggregates<Book>, Predicate<Shelf>>);
static_assert(ContextProjects<Book, qm::Projection<Book>>);
static_assert(!ContextProjects<Book, qm::Projection<Shelf>>);
static_assert(!ContextProjects<Book, std::vector<int>>);
static_assert(ContextAggregates<Book, qm::Aggregates<Book>>);
static_assert(!ContextAggregates<Book, qm::Aggregates<Shelf>>);
static_assert(RowReads<qm::ProjectedColumn<Book>>);
static_assert(!RowReads<qm::AggregateFigure<Book>>);
static_assert(ResultReads<qm::AggregateFigure<Book>>);
static_assert(!ResultReads<int>, "a figure is read by its handle, not by its position");
static_assert(!ResultReads<qm::ProjectedColumn<Book>>);

namespace {

using qm::SortDescriptor;
using qm::SortOrder;

std::vector<const qm::EntityDescription*> shelfTypes() { return { &Shelf::entity(), &Book::entity() }; }

// A fixed time in UTC, so results do not depend on the time zone of the machine. A greater d is a
// later moment, which makes day(3) an exact edge: a book read on day(2) is before it, one read on
// day(3) is not.
QDateTime day(int d) { return QDateTime(QDate(2026, 3, d), QTime(9, 30), Qt::UTC); }

// One book as makeLibrary() writes it. In the optional fields std::nullopt is none, while
// QString() or 0 is a value that happens to be empty or zero; the predicates must keep the two
// apart.
struct BookValues {
    const char* title;
    std::optional<QString> subtitle;
    int pages;
    std::optional<int> rating;
    std::optional<double> price;
    bool lent;
    std::optional<QDateTime> readAt;
    QStringList readers;
    // Counts the shelves in the order makeLibrary() fetches them without a sort, not in the label
    // order of the fixture's own list of shelves.
    int shelf; // index, -1 for none
};

// Each test works on a store in a folder of its own. The usual course is makeLibrary(), then
// changeWithoutSaving(), then questions asked once in SQL and once through closures or plain loops
// over the records. Any call to open() replaces the container and the context, so record pointers
// taken before it, the shelves among them, must be fetched again.
class StoreQueryTest : public ::testing::Test {
protected:
    // Declared before the container and therefore destroyed after it: the folder must not go while
    // a store in it is still open.
    QTemporaryDir dir;
    std::unique_ptr<qm::ModelContainer> container;
    qm::ModelContext* ctx = nullptr;
    // In label order once makeLibrary() has run: Attic, Kitchen, Study. The pointers belong to the
    // context of the last open(), so a test that opens again fills this list again before it uses
    // it.
    QList<Shelf*> shelves;

    QString path() const { return dir.filePath(QStringLiteral("Books.store")); }
    void open()
    {
        // The old container goes first, so its connection is closed and its unsaved work dropped
        // before the store is opened anew. Tests use this both to empty the memory and to undo
        // changes.
        container.reset();
        QString error;
        container = qm::ModelContainer::open(path(), shelfTypes(), &error);
        ASSERT_TRUE(container) << error.toStdString();
        ctx = container->mainContext();
        ctx->setValueRetention(0);
    }
    void save()
    {
        QString error;
        ASSERT_TRUE(ctx->save(&error)) << error.toStdString();
    }
    // Closed, the store is its one file: its own connection closes last and
    // removes the log files.
    void TearDown() override
    {
        container.reset();
        ctx = nullptr;
        for (const char* suffix : { "-wal", "-shm" })
            EXPECT_FALSE(QFile::exists(path() + QLatin1String(suffix))) << "left behind: " << suffix;
    }

    // Three shelves and ten books, saved; the store reopened so that nothing is in memory.
    void makeLibrary()
    {
        open();
        for (const char* label : { "Kitchen", "Study", "Attic" }) {
            auto* s = new Shelf;
            s->setLabel(QString::fromUtf8(label));
            ctx->insert(s);
        }
        // Fetched before anything is saved, so these are the inserted objects themselves, and the
        // books below can be linked to them directly.
        const QList<Shelf*> made = ctx->fetch<Shelf>();
        // The rows are picked for their edges. Three titles differ in case, accent or composition
        // only up to "zoe"; "Chapter 10", "chapter 9" and "Chapter 010" try number order; the
        // subtitles include none, empty text and pure white space. A readers list holding one
        // empty text is not an empty list, and a rating of 0 is not a missing one. The title with
        // quotes and SQL must stay plain data.
        const BookValues books[] = {
            { "Zoë and the sea", QStringLiteral("A novel"), 320, 5, 12.5, false, day(1), { "Ann" }, 0 },
            { "ZOE AND THE SEA", std::nullopt, 320, std::nullopt, std::nullopt, true, std::nullopt, {}, 0 },
            { "Zoe\u0308 again", QString(), 100, 3, 9.0, false, day(3), {}, 1 },
            { "Éclair recipes", QStringLiteral("Pâtisserie"), 88, 4, 20.0, false, std::nullopt, { "Ben", "Cy" }, 0 },
            { "eclair basics", std::nullopt, 12, 2, std::nullopt, true, day(2), {}, 1 },
            { "Chapter 10", std::nullopt, 10, 1, 5.0, false, day(5), {}, 2 },
            { "chapter 9", QStringLiteral("the sequel"), 9, std::nullopt, 5.0, false, std::nullopt, {}, 2 },
            { "Chapter 010", QStringLiteral(" \n\u00A0"), 10, 1, 7.5, true, day(4), { "" }, -1 },
            { "", QStringLiteral("\u3000x "), 0, 0, 0.0, false, std::nullopt, {}, -1 },
            { "O'Brien; DROP TABLE \"Book\" --", std::nullopt, 42, 3, 1.0, false, std::nullopt, {}, 1 },
        };
        for (const BookValues& v : books) {
            auto* b = new Book;
            b->setTitle(QString::fromUtf8(v.title));
            b->setSubtitle(v.subtitle);
            b->setPages(v.pages);
            b->setRating(v.rating);
            b->setPrice(v.price);
            b->setLent(v.lent);
            b->setReadAt(v.readAt);
            b->setReaders(v.readers);
            b->setSummary(QStringLiteral("A long summary of ") + QString::fromUtf8(v.title));
            ctx->insert(b);
            // An index of -1 leaves the relationship at none, which gives two books without a
            // shelf for the to-one cases and for the group of key 0.
            if (v.shelf >= 0) b->setShelf(made[v.shelf]);
        }
        save();
        open();
        // Sorting by label fixes the indexes that changeWithoutSaving() and cases() rely on: 0 is
        // Attic, 1 is Kitchen, 2 is Study.
        shelves = ctx->fetch<Shelf>(FetchDescriptor<Shelf>{ {}, { SortDescriptor<Shelf>::by(&Shelf::label) }, {} });
    }

    // Searches the records as they stand in the context, unsaved changes included, so a book that
    // was renamed is found under its new title only. The match is exact in case and accents. It
    // gives null when nothing matches, and the callers here use the result at once, so they must
    // name a title that exists. Fetching every book also makes an object for each of them.
    Book* byTitle(const QString& title)
    {
        for (Book* b : ctx->fetch<Book>())
            if (b->title() == title) return b;
        return nullptr;
    }

    // Unsaved work over the saved library: two inserts, three changes
    // (a title, a rating and a move), one deletion.
    void changeWithoutSaving()
    {
        // Taken by index, so the shelves must have been fetched, in label order, since the last
        // open().
        Shelf* attic = shelves[0], *kitchen = shelves[1];
        auto* fresh = new Book;
        fresh->setTitle(QStringLiteral("zoë’s diary"));
        fresh->setPages(77);
        fresh->setRating(5);
        fresh->setShelf(kitchen);
        ctx->insert(fresh);
        // Has no shelf, no rating and no date, so it falls into every "is none" case, and it
        // exists only in memory: a query that looked at the stored rows alone would miss it.
        auto* empty = new Book; // every optional none
        empty->setTitle(QStringLiteral("Untitled"));
        ctx->insert(empty);
        // Until save() the stored row still says "chapter 9". The case that looks for the titles
        // "chapter 9" or "Untitled" must then leave this book out, although its row matches, and
        // find the unsaved "Untitled", which has no row.
        byTitle(QStringLiteral("chapter 9"))->setTitle(QStringLiteral("Chapter 9 (revised)"));
        // The rating goes from 1 to none, so the book drops out of "at most 3" and "in 1, 5" and
        // comes into the cases where none counts as a match.
        byTitle(QStringLiteral("Chapter 10"))->setRating(std::nullopt);
        byTitle(QStringLiteral("eclair basics"))->setShelf(attic);
        // The stored row, with 88 pages and a rating of 4, stays in the table until save(); every
        // query has to skip it.
        ctx->remove(byTitle(QStringLiteral("Éclair recipes")));
    }

    // One question asked twice. The predicate and the closure must mean the same for every book,
    // including those where the property is none, or the comparison fails without the store being
    // at fault.
    struct Case {
        const char* name;
        Predicate<Book> where;
        std::function<bool(const Book*)> twin;
    };

    // Built anew on each call because the to-one cases hold pointers to the current shelves. After
    // open() the shelves must be fetched again before this is called.
    std::vector<Case> cases()
    {
        Shelf* attic = shelves[0], *kitchen = shelves[1], *study = shelves[2];
        auto folded = [](const QString& s) { return qm::foldForContains(s); };
        auto contains = [folded](const std::optional<QString>& s, const char* needle) {
            return s && folded(*s).contains(folded(QString::fromUtf8(needle)));
        };
        using std::nullopt;
        // Several cases pin down none, where SQL and C++ part ways. In SQL a comparison with NULL
        // is neither true nor false, and NOT leaves it so, which would drop the row. The closures
        // say otherwise: for a book without a rating, "at most 3" is false, its negation is true,
        // and "not equal to 3" is true. The empty predicate matches every book, so its negation
        // matches none, as does a search in an empty list.
        return {
            { "everything", {}, [](const Book*) { return true; } },
            { "title equals, exactly", Book::titleKey == QStringLiteral("Chapter 10"),
              [](const Book* b) { return b->title() == QStringLiteral("Chapter 10"); } },
            { "title not equal", Book::titleKey != QStringLiteral("Chapter 10"),
              [](const Book* b) { return b->title() != QStringLiteral("Chapter 10"); } },
            { "empty title", Book::titleKey == QString(), [](const Book* b) { return b->title().isEmpty(); } },
            { "contains ignores case and accents", Book::titleKey.contains(QStringLiteral("zoe")),
              [&](const Book* b) { return contains(b->title(), "zoe"); } },
            { "contains with an accented needle", Book::titleKey.contains(QStringLiteral("ÉCLAIR")),
              [&](const Book* b) { return contains(b->title(), "eclair"); } },
            { "contains a decomposed needle", Book::titleKey.contains(QStringLiteral("zoe\u0308")),
              [&](const Book* b) { return contains(b->title(), "zoe"); } },
            { "contains quotes and SQL", Book::titleKey.contains(QStringLiteral("'; DROP TABLE")),
              [&](const Book* b) { return contains(b->title(), "'; drop table"); } },
            { "optional text contains (none never matches)", Book::subtitleKey.contains(QStringLiteral("")),
              [](const Book* b) { return b->subtitle().has_value(); } },
            { "optional text is none", Book::subtitleKey.isNil(), [](const Book* b) { return !b->subtitle(); } },
            { "optional text is blank: none, empty or white space", Book::subtitleKey.isBlank(),
              [](const Book* b) { return !b->subtitle() || b->subtitle()->trimmed().isEmpty(); } },
            { "text is blank", Book::titleKey.isBlank(), [](const Book* b) { return b->title().trimmed().isEmpty(); } },
            { "optional text is the empty text", Book::subtitleKey == QString(),
              [](const Book* b) { return b->subtitle() == QString(); } },
            { "text less than, in the store's order", Book::titleKey < QStringLiteral("chapter 10"),
              [](const Book* b) { return qm::compareText(b->title(), QStringLiteral("chapter 10")) < 0; } },
            { "text at least, numbers by value", Book::titleKey >= QStringLiteral("Chapter 9"),
              [](const Book* b) { return qm::compareText(b->title(), QStringLiteral("Chapter 9")) >= 0; } },
            { "int greater", Book::pagesKey > 50, [](const Book* b) { return b->pages() > 50; } },
            { "optional int at most (none is not)", Book::ratingKey <= 3,
              [](const Book* b) { return b->rating() && *b->rating() <= 3; } },
            { "not (optional int at most)", !(Book::ratingKey <= 3),
              [](const Book* b) { return !(b->rating() && *b->rating() <= 3); } },
            { "optional int in", Book::ratingKey.in({ 1, 5 }),
              [](const Book* b) { return b->rating() == 1 || b->rating() == 5; } },
            { "optional int not equal (none differs)", Book::ratingKey != 3, [](const Book* b) { return b->rating() != 3; } },
            { "in nothing", Book::pagesKey.in({}), [](const Book*) { return false; } },
            { "int in", Book::pagesKey.in({ 10, 320 }), [](const Book* b) { return b->pages() == 10 || b->pages() == 320; } },
            { "int in, with the value a stored none reads as", Book::pagesKey.in({ 0, 12 }),
              [](const Book* b) { return b->pages() == 0 || b->pages() == 12; } },
            { "text in", Book::titleKey.in({ QStringLiteral("chapter 9"), QStringLiteral("Untitled") }),
              [](const Book* b) { return b->title() == QStringLiteral("chapter 9") || b->title() == QStringLiteral("Untitled"); } },
            { "bool is false, the value a stored none reads as", Book::lentKey == false, [](const Book* b) { return !b->lent(); } },
            { "double equals", Book::priceKey == 5.0, [](const Book* b) { return b->price() == 5.0; } },
            { "bool", Book::lentKey == true, [](const Book* b) { return b->lent(); } },
            { "date before", Book::readAtKey < day(3), [](const Book* b) { return b->readAt() && *b->readAt() < day(3); } },
            { "date is none", Book::readAtKey.isNil(), [](const Book* b) { return !b->readAt(); } },
            { "list is empty", Book::readersKey.isEmpty(), [](const Book* b) { return b->readers().isEmpty(); } },
            { "to-one equals", Book::shelfKey == kitchen, [kitchen](const Book* b) { return b->shelf() == kitchen; } },
            { "to-one not equal", Book::shelfKey != kitchen, [kitchen](const Book* b) { return b->shelf() != kitchen; } },
            { "to-one in", Book::shelfKey.in({ attic, study }),
              [attic, study](const Book* b) { return b->shelf() == attic || b->shelf() == study; } },
            { "to-one is none", Book::shelfKey.isNil(), [](const Book* b) { return !b->shelf(); } },
            { "and, or, not",
              (Book::shelfKey == kitchen || Book::ratingKey.isNil()) && !(Book::lentKey == true),
              [kitchen](const Book* b) { return (b->shelf() == kitchen || !b->rating()) && !b->lent(); } },
            { "not of everything", !Predicate<Book>(), [](const Book*) { return false; } },
        };
    }

    // Each case fetched in SQL and by its closure twin: the same records in
    // the same order, for three orders, and the same count.
    void expectTwinsAgree(const char* stage)
    {
        // The last order leaves ties on purpose: in the saved library "Chapter 10" and "Chapter
        // 010" both have a rating of 1 and 10 pages. The lists are equal only if SQL and the sort
        // in memory also settle such ties alike.
        const std::vector<std::pair<const char*, std::vector<SortDescriptor<Book>>>> orders = {
            { "unsorted", {} },
            { "title", { SortDescriptor<Book>::by(&Book::title) } },
            { "rating reversed, then pages",
              { SortDescriptor<Book>::by(Book::ratingKey, SortOrder::Reverse), SortDescriptor<Book>::by(&Book::pages) } },
        };
        for (const Case& c : cases()) {
            for (const auto& [orderName, sorts] : orders) {
                FetchDescriptor<Book> sql;
                sql.where = c.where;
                sql.sortBy = sorts;
                FetchDescriptor<Book> twin;
                twin.predicate = c.twin;
                // The same sorts as closures alone, which the store cannot run in SQL.
                for (const auto& s : sorts) twin.sortBy.push_back({ s.compare });
                QString error;
                // The SQL fetch reports its error, since an empty list from a failed query would
                // look like a correct answer in the cases that match nothing.
                const QList<Book*> a = ctx->fetch(sql, &error), b = ctx->fetch(twin);
                EXPECT_TRUE(error.isEmpty()) << stage << ": " << c.name << ": " << error.toStdString();
                // Titles are compared first because they can be read in a failure message. The
                // comparison of pointers after it is the stricter one: both fetches must give the
                // very same objects, not only books with equal titles.
                QStringList ta, tb;
                for (Book* x : a) ta << x->title();
                for (Book* x : b) tb << x->title();
                EXPECT_EQ(ta, tb) << stage << ": " << c.name << ", " << orderName;
                EXPECT_EQ(a, b) << stage << ": " << c.name << ", " << orderName;
            }
            // The members of a descriptor are, in order, the closure predicate, the sorts, the
            // limit and the SQL predicate. So the count here is asked with the SQL predicate in
            // the fourth place, and compared with the size of a fetch through the closure in the
            // first.
            EXPECT_EQ(ctx->fetchCount(FetchDescriptor<Book>{ {}, {}, {}, c.where }), ctx->fetch(FetchDescriptor<Book>{ c.twin }).size())
                << stage << ": " << c.name;
        }
    }
};

// The same cases run over three states: rows only, rows overlaid with unsaved work, and the rows
// after that work was written. A fault in the second stage alone points at the merging of unsaved
// records rather than at the SQL.
TEST_F(StoreQueryTest, SqlPredicatesGiveWhatTheirClosureTwinsGive)
{
    makeLibrary();
    expectTwinsAgree("saved");
    changeWithoutSaving();
    expectTwinsAgree("with unsaved changes");
    save();
    open();
    // The pointers from before open() belong to the closed context, and cases() would put them
    // into its predicates.
    shelves = ctx->fetch<Shelf>(FetchDescriptor<Shelf>{ {}, { SortDescriptor<Shelf>::by(&Shelf::label) }, {} });
    expectTwinsAgree("saved again and reopened");
}

TEST_F(StoreQueryTest, AFetchLimitCountsUnsavedRecordsInTheirPlace)
{
    makeLibrary();
    changeWithoutSaving();
    // With the unsaved work there are 11 books. A limit of 0 means no records at all, not an
    // absent limit, and 50 lies past the end, where mid() gives the whole list.
    for (int limit : { 0, 1, 3, 50 }) {
        const QList<Book*> all = ctx->fetch<Book>(FetchDescriptor<Book>{ {}, { SortDescriptor<Book>::by(&Book::title) } });
        const QList<Book*> limited =
            ctx->fetch<Book>(FetchDescriptor<Book>{ {}, { SortDescriptor<Book>::by(&Book::title) }, limit });
        EXPECT_EQ(limited, all.mid(0, limit)) << "sorted, limit " << limit;
        const QList<Book*> inKeyOrder = ctx->fetch<Book>();
        EXPECT_EQ(ctx->fetch<Book>(FetchDescriptor<Book>{ {}, {}, limit }), inKeyOrder.mid(0, limit)) << "limit " << limit;
    }
}

TEST_F(StoreQueryTest, CountsAndAggregatesAddUnsavedChangesToTheStoredRows)
{
    makeLibrary();
    changeWithoutSaving();
    // Each call adds a figure and returns the handle by which it is read from the result later.
    // One query then answers them all.
    qm::Aggregates<Book> figures;
    const auto books = figures.count();
    const auto rated = figures.count(Book::ratingKey);
    // The condition given with a figure narrows that figure only. Lent books still count among the
    // books of their group and may supply its first title.
    const auto pagesNotLent = figures.sum(Book::pagesKey, Book::lentKey == false);
    // A rating of 0 is counted as rated above but left out of this average. Among the books
    // without a shelf, one is rated 1 and one 0: two are rated, and the mean is 1, not 0.5.
    const auto meanRating = figures.average(Book::ratingKey, Book::ratingKey > 0);
    const auto firstTitle = figures.minimum(Book::titleKey);
    const auto lastRead = figures.maximum(Book::readAtKey);
    const auto zoes = figures.count(Book::titleKey.contains(QStringLiteral("zoe")));
    const qm::AggregateResult r =
        ctx->aggregate<Book>(Book::titleKey != QStringLiteral("Untitled"), Book::shelfKey, figures);

    // The same figures worked out over the records themselves.
    std::map<qint64, std::vector<const Book*>> groups;
    // Groups go by the key of the shelf, with 0 for books that have none, as the result numbers
    // them. "Untitled" is unsaved, so leaving it out shows that the query's own condition is
    // applied to records in memory too.
    for (const Book* b : ctx->fetch<Book>())
        if (b->title() != QStringLiteral("Untitled")) groups[b->shelf() ? b->shelf()->persistentID() : 0].push_back(b);
    // Checked before the loop, which visits only the groups worked out here and would not notice a
    // surplus group in the result.
    ASSERT_EQ(r.groups().size(), qsizetype(groups.size()));
    for (const auto& [group, members] : groups) {
        qint64 ratedCount = 0, ratedAboveZero = 0, zoe = 0;
        double pages = 0, ratingSum = 0;
        QString minTitle;
        std::optional<QDateTime> maxRead;
        for (const Book* b : members) {
            if (b->rating()) ++ratedCount;
            if (!b->lent()) pages += b->pages();
            if (b->rating() && *b->rating() > 0) {
                ++ratedAboveZero;
                ratingSum += *b->rating();
            }
            if (minTitle.isNull() || qm::compareText(b->title(), minTitle) < 0) minTitle = b->title();
            if (b->readAt() && (!maxRead || *b->readAt() > *maxRead)) maxRead = b->readAt();
            if (qm::foldForContains(b->title()).contains(QStringLiteral("zoe"))) ++zoe;
        }
        EXPECT_EQ(r.count(group, books), qint64(members.size())) << group;
        EXPECT_EQ(r.count(group, rated), ratedCount) << group;
        EXPECT_DOUBLE_EQ(r.sum(group, pagesNotLent), pages) << group;
        // A group without any rating above 0 has no average: the result is none, which is not the
        // same as an average of 0.
        if (ratedAboveZero) { EXPECT_DOUBLE_EQ(*r.average(group, meanRating), ratingSum / double(ratedAboveZero)) << group; }
        else { EXPECT_FALSE(r.average(group, meanRating)) << group; }
        EXPECT_EQ(r.extreme(group, firstTitle).toString(), minTitle) << group;
        // An invalid value stands for none, so it is turned into an empty optional before the
        // comparison; converting it straight to a date would lose the difference between no date
        // and a date that failed to convert.
        EXPECT_EQ(r.extreme(group, lastRead).isValid() ? std::optional(r.extreme(group, lastRead).toDateTime()) : std::nullopt, maxRead) << group;
        EXPECT_EQ(r.count(group, zoes), zoe) << group;
    }
    // Asking for an unknown group is allowed and reads as a count of 0.
    EXPECT_EQ(r.count(987654, books), 0) << "a group no record falls into";

    const qint64 before = ctx->objectCount();
    EXPECT_EQ(ctx->fetchCount<Book>(), 11); // 10 saved, 2 inserted, 1 deleted
    EXPECT_EQ(ctx->objectCount(), before) << "counting makes no record objects";
}

// Lists loaded together, over unsaved inserts, moves and deletions, are the
// lists each shelf loads by itself.
TEST_F(StoreQueryTest, ListsLoadedTogetherAreTheListsLoadedOneByOne)
{
    makeLibrary();
    // Going through books() on each shelf makes that shelf load its own list, unless it was loaded
    // before, and keeps the order of the books, so the comparison covers order as well as content.
    const auto titles = [this] {
        std::vector<QStringList> out;
        for (Shelf* s : shelves) {
            QStringList t;
            for (const Book* b : s->books()) t << b->title();
            out.push_back(t);
        }
        return out;
    };
    changeWithoutSaving();
    const std::vector<QStringList> oneByOne = titles();

    open(); // the unsaved work gone, and done again
    shelves = ctx->fetch<Shelf>(FetchDescriptor<Shelf>{ {}, { SortDescriptor<Shelf>::by(&Shelf::label) }, {} });
    changeWithoutSaving();
    QString error;
    // changeWithoutSaving() has already made an object for every book through byTitle(), so this
    // load mainly has to fit inserts, moves and the deletion into the lists. The load at the end
    // starts without those objects.
    ASSERT_TRUE(ctx->loadLists(shelves, Shelf::P_books, &error)) << error.toStdString();
    EXPECT_EQ(titles(), oneByOne);

    // Nothing in memory yet: the load itself reads the stored books.
    open();
    shelves = ctx->fetch<Shelf>(FetchDescriptor<Shelf>{ {}, { SortDescriptor<Shelf>::by(&Shelf::label) }, {} });
    const qint64 before = ctx->objectCount();
    ASSERT_TRUE(ctx->loadLists(shelves, Shelf::P_books, &error)) << error.toStdString();
    // Kitchen and Study have three books each and Attic two. The two books without a shelf must
    // not be brought into memory.
    EXPECT_EQ(ctx->objectCount(), before + 8); // the shelved books of the saved library
}

TEST_F(StoreQueryTest, ProjectionsAreThePropertiesOfTheMatchingRecords)
{
    makeLibrary();
    changeWithoutSaving();
    // The handles stay valid for every query made with this projection, so one set serves both the
    // unsorted and the sorted round.
    qm::Projection<Book> columns;
    const auto title = columns.add(Book::titleKey);
    const auto subtitle = columns.add(Book::subtitleKey);
    const auto rating = columns.add(Book::ratingKey);
    const auto readAt = columns.add(Book::readAtKey);
    const auto shelf = columns.add(Book::shelfKey);
    const auto pages = columns.add(Book::pagesKey);
    for (const bool sorted : { false, true }) {
        FetchDescriptor<Book> d;
        // The edge is exact: a book with 100 pages stays out. Of the unsaved work, the inserts
        // with 77 and 0 pages come in, while the deleted book's row with 88 must not.
        d.where = Book::pagesKey < 100;
        if (sorted) d.sortBy = { SortDescriptor<Book>::by(&Book::title, SortOrder::Reverse) };
        // The count is taken around projectRows() alone, since the twin fetch further down is one
        // that does give record objects.
        const qint64 objectsBefore = ctx->objectCount();
        const qm::ProjectedRows rows = ctx->projectRows(d, columns);
        EXPECT_EQ(ctx->objectCount(), objectsBefore) << "a projection makes no record objects";

        FetchDescriptor<Book> twin;
        twin.predicate = [](const Book* b) { return b->pages() < 100; };
        if (sorted) twin.sortBy = d.sortBy;
        const QList<Book*> books = ctx->fetch(twin);
        // Ends the test on a mismatch, because the loop uses an index from the rows to reach into
        // the books.
        ASSERT_EQ(rows.size(), books.size()) << sorted;
        for (int i = 0; i < rows.size(); ++i) {
            const Book* b = books[i];
            EXPECT_EQ(rows.key(i), b->persistentID()) << i;
            EXPECT_EQ(rows.value(i, title).toString(), b->title()) << i;
            // Whether there is a value is compared apart from the text: none and empty text both
            // read as an empty string, so the next check alone would not tell them apart.
            EXPECT_EQ(rows.value(i, subtitle).isValid(), b->subtitle().has_value()) << i;
            EXPECT_EQ(rows.value(i, subtitle).toString(), b->subtitle().value_or(QString())) << i;
            EXPECT_EQ(rows.value(i, rating).isValid() ? std::optional(rows.value(i, rating).toInt()) : std::nullopt, b->rating()) << i;
            EXPECT_EQ(rows.value(i, readAt).isValid() ? std::optional(rows.value(i, readAt).toDateTime()) : std::nullopt, b->readAt()) << i;
            // A relationship is projected as the key of the record it leads to, with 0 for none.
            EXPECT_EQ(rows.value(i, shelf).toLongLong(), b->shelf() ? b->shelf()->persistentID() : 0) << i;
            EXPECT_EQ(rows.value(i, pages).toInt(), b->pages()) << i;
        }
    }
    // Rows read straight from SQL and from unsaved records read alike.
    QStringList titles;
    qm::Projection<Book> shown;
    const auto shownTitle = shown.add(Book::titleKey);
    const auto shownSubtitle = shown.add(Book::subtitleKey);
    // The dash keeps none visible in the joined text: a book with an empty subtitle gives
    // "title|", one without a subtitle gives "title|-".
    ctx->project(FetchDescriptor<Book>{}, shown, [&](const qm::ProjectedRow& row) {
        titles << QString::fromUtf8(row.utf8(shownTitle)) + QLatin1Char('|') + row.optionalText(shownSubtitle).value_or(QStringLiteral("-"));
    });
    QStringList expected;
    for (const Book* b : ctx->fetch<Book>()) expected << b->title() + QLatin1Char('|') + b->subtitle().value_or(QStringLiteral("-"));
    EXPECT_EQ(titles, expected);
    // A view stays valid until the visitor returns, however often its column
    // and others are asked for again (unsaved records make their texts).
    QStringList held;
    ctx->project(FetchDescriptor<Book>{}, shown, [&](const qm::ProjectedRow& row) {
        // The view is kept while another column and then the same one are asked for, and is turned
        // into text only afterwards. If a later call reused the buffer behind the view, the joined
        // title would come out wrong.
        const QByteArrayView title = row.utf8(shownTitle);
        (void)row.utf8(shownSubtitle);
        (void)row.utf8(shownTitle);
        held << QString::fromUtf8(title) + QLatin1Char('|') + row.optionalText(shownSubtitle).value_or(QStringLiteral("-"));
    });
    EXPECT_EQ(held, expected);
}

TEST_F(StoreQueryTest, ReadingOnePropertyReadsThatPropertyAndLongTextsWaitUntilAsked)
{
    makeLibrary();
    // Taken as Kitchen. Each shelf of the saved library holds at least two books, so the first and
    // the last of the list are different records, as the check on neighbours needs.
    const QList<Book*> books = ctx->fetch<Book>(FetchDescriptor<Book>{ {}, {}, {}, Book::shelfKey == shelves[1] });
    ASSERT_GE(books.size(), 2);
    Book* first = books.first();
    EXPECT_FALSE(first->holdsValue(Book::P_pages)) << "a fetched record is a fault";
    (void)first->rating();
    EXPECT_TRUE(first->holdsValue(Book::P_rating));
    EXPECT_TRUE(first->holdsValue(Book::P_pages)) << "short values come together";
    EXPECT_TRUE(books.last()->holdsValue(Book::P_pages)) << "and for the records beside it";
    EXPECT_FALSE(first->holdsValue(Book::P_summary)) << "a long text stays on disk";
    EXPECT_EQ(first->summary(), QStringLiteral("A long summary of ") + first->title());
    EXPECT_TRUE(first->holdsValue(Book::P_summary));

    // A closure predicate over every record reads only what it tests.
    open();
    const QList<Book*> lent = ctx->fetch(FetchDescriptor<Book>{ [](const Book* b) { return b->lent(); } });
    ASSERT_FALSE(lent.isEmpty());
    // The direct read above brought all the short values in together; the closure asks every
    // record for one property, and only that one is loaded. The title must not be read before
    // these checks, as reading it would load it.
    for (Book* b : ctx->fetch<Book>()) {
        EXPECT_TRUE(b->holdsValue(Book::P_lent));
        EXPECT_FALSE(b->holdsValue(Book::P_title));
    }
}

TEST_F(StoreQueryTest, UnreadValuesOfSavedRecordsAreDroppedAndReadAgain)
{
    makeLibrary();
    const QList<Book*> books = ctx->fetch<Book>();
    QStringList titles;
    for (Book* b : books) titles << b->title();
    Book* changed = books[2];
    // An unsaved value exists nowhere but in memory, so dropping it would lose the change. This
    // record has to keep its values through both rounds.
    changed->setPages(999);
    // Asking holdsValue() must not count as reading the value: this runs between the two rounds of
    // dropping, and the second round is still expected to drop everything that was not changed.
    auto holding = [&] { return std::count_if(books.begin(), books.end(), [](Book* b) { return b->holdsValue(Book::P_title); }); };
    EXPECT_EQ(holding(), books.size());

    ctx->dropUnusedValues(); // read since the last round: kept
    EXPECT_EQ(holding(), books.size());
    // Nothing has read a value since the round before, so this round may drop them; the first call
    // only used up the mark left by reading the titles.
    ctx->dropUnusedValues();
    EXPECT_EQ(holding(), 1) << "only the record with an unsaved change keeps its values";
    EXPECT_EQ(ctx->recordsHoldingValues(), 1);
    EXPECT_EQ(changed->pages(), 999);
    // Reading the titles again brings them back from the store, through the same objects as
    // before.
    QStringList again;
    for (Book* b : books) again << b->title();
    EXPECT_EQ(again, titles);
}

TEST_F(StoreQueryTest, ReleasedRecordsLeaveMemoryOnceSaved)
{
    open();
    const qint64 empty = ctx->objectCount();
    QList<QUuid> ids;
    for (int i = 0; i < 5; ++i) {
        auto* b = new Book;
        b->setTitle(QStringLiteral("log %1").arg(i));
        ctx->insert(b);
        // The id is noted now because the object itself is expected to be gone after the save, and
        // only the id can lead back to the stored record.
        ids << b->id();
        ctx->releaseWhenSaved(b);
    }
    auto* kept = new Book; // looked up after insertion: someone may hold it
    ctx->insert(kept);
    ctx->releaseWhenSaved(kept);
    // The lookup hands out a pointer, which is what keeps this record in memory although its
    // release was asked for.
    ASSERT_EQ(ctx->find<Book>(kept->id()), kept);
    auto* shelved = new Book; // linked to another record
    // The shelf is never inserted by a call of its own, yet it counts among the objects below,
    // since the book that links to it is inserted.
    shelved->setShelf(new Shelf);
    ctx->insert(shelved);
    ctx->releaseWhenSaved(shelved);

    // Gives any release left to the event loop its turn, so that the count shows what really
    // stays. It is done again after the save for the same reason.
    QCoreApplication::processEvents();
    // Five logs, the book looked up, the shelved book and its shelf make 8. After the save the
    // five logs are gone and 3 remain, while the store counts 7 books, as the shelf is not one.
    EXPECT_EQ(ctx->objectCount(), empty + 8) << "nothing leaves before it is saved";
    save();
    QCoreApplication::processEvents();
    EXPECT_EQ(ctx->objectCount(), empty + 3);
    EXPECT_EQ(kept->title(), QString());
    EXPECT_EQ(ctx->fetchCount<Book>(), 7);
    Book* again = ctx->find<Book>(ids[3]);
    ASSERT_TRUE(again) << "a stored record comes back as a new object";
    EXPECT_EQ(again->title(), QStringLiteral("log 3"));
}

TEST_F(StoreQueryTest, AStoreThatCannotAnswerGivesAnError)
{
    makeLibrary();
    (void)ctx->fetch<Book>(); // statements prepared
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &other), SQLITE_OK);
    // The table goes through another connection after the store has opened and used it, so the
    // failure appears in running a query and not in opening the store.
    ASSERT_EQ(sqlite3_exec(other, "DROP TABLE \"Book\"", nullptr, nullptr, nullptr), SQLITE_OK);
    // Must be closed before the test ends: TearDown() expects the store's own connection to be the
    // last one and to take the log files with it.
    sqlite3_close(other);

    QString error;
    // An empty list is also what a question without matches gives, so the error text is the only
    // sign of failure. It is cleared between the calls so that each check sees the message of its
    // own query.
    EXPECT_TRUE(ctx->fetch<Book>(FetchDescriptor<Book>{ {}, {}, {}, Book::pagesKey > 1 }, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_EQ(ctx->fetchCount<Book>(FetchDescriptor<Book>{}, &error), 0);
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    qm::Projection<Book> titleOnly;
    titleOnly.add(Book::titleKey);
    EXPECT_FALSE(ctx->project<Book>(FetchDescriptor<Book>{}, titleOnly, [](const qm::ProjectedRow&) {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(StoreQueryTest, ASortedLimitInSqlKeepsUnsavedRecordsInTheirPlace)
{
    // Numbers and dates sort in SQL, which cuts the stored rows at the
    // limit; the unsaved insert (77 pages, rating 5), the changed rating and
    // the deletion must still land where a sort in memory puts them.
    makeLibrary();
    changeWithoutSaving();
    using S = SortDescriptor<Book>;
    const std::vector<std::pair<const char*, std::vector<S>>> orders = {
        { "pages", { S::by(Book::pagesKey) } },
        { "pages reversed", { S::by(Book::pagesKey, SortOrder::Reverse) } },
        { "rating reversed, then pages", { S::by(Book::ratingKey, SortOrder::Reverse), S::by(Book::pagesKey) } },
        { "price, none first", { S::by(Book::priceKey) } },
        { "read, latest first", { S::by(Book::readAtKey, SortOrder::Reverse) } },
        { "lent, then pages reversed", { S::by(Book::lentKey), S::by(Book::pagesKey, SortOrder::Reverse) } },
    };
    // Example for the pages in reverse: the stored rows begin 320, 320, 100, 88, 42, but the book
    // with 88 is deleted and an unsaved one has 77. The first five must be 320, 320, 100, 77, 42.
    // Cutting the rows at five before leaving out the deleted one would lose a place.
    for (const auto& [name, sorts] : orders) {
        // Sorted in memory: the same sorts as closures.
        FetchDescriptor<Book> inMemory;
        for (const S& s : sorts) inMemory.sortBy.push_back({ s.compare });
        const QList<Book*> all = ctx->fetch(inMemory);
        ASSERT_EQ(all.size(), 11) << name;
        // The limits lie at the start, in the middle and on both sides of the 11 books there are,
        // where a slip by one would show.
        for (int limit : { 0, 1, 2, 5, 10, 11, 50 }) {
            QString error;
            const QList<Book*> limited = ctx->fetch(FetchDescriptor<Book>{ {}, sorts, limit }, &error);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            QStringList got, want;
            for (Book* b : limited) got << b->title();
            for (Book* b : all.mid(0, limit)) want << b->title();
            EXPECT_EQ(got, want) << name << ", limit " << limit;
        }
    }
}

namespace {

// Refuses inserts into the store's table of unsaved keys while set, on every
// connection opened after the hook is installed.
bool refuseUnsavedKeys = false;
// SQLite asks this while it compiles a statement, not each time the statement runs, so the flag
// has to be set before the insert is prepared. For an insert the first text is the table's name;
// for other actions it may be null, hence the check before comparing. Creating the table is still
// allowed, as only inserts into it are refused.
int refuseUnsavedKeyInserts(void*, int action, const char* table, const char*, const char*, const char*)
{
    const bool refuse = refuseUnsavedKeys && action == SQLITE_INSERT && table && std::strcmp(table, "qm_unsaved") == 0;
    return refuse ? SQLITE_DENY : SQLITE_OK;
}
// SQLite calls this for every new connection. Any result other than SQLITE_OK would make the
// opening of that connection fail.
int installRefusal(sqlite3* db, char**, const sqlite3_api_routines*)
{
    sqlite3_set_authorizer(db, &refuseUnsavedKeyInserts, nullptr);
    return SQLITE_OK;
}

} // namespace

TEST_F(StoreQueryTest, ManyUnsavedRecordsAreLeftOutOfTheStoredRowsThroughATable)
{
    // Past 400 records with unsaved changes or deletions, their keys go into
    // a temporary table rather than the statement; a key that could not be
    // noted would let its stale stored row through, so that fails the query.
    const auto hook = reinterpret_cast<void (*)()>(&installRefusal);
    // Registered before makeLibrary() opens the store, because connections that are already open
    // do not get the hook.
    ASSERT_EQ(sqlite3_auto_extension(hook), SQLITE_OK);
    // A shared_ptr made with a deleter runs it even for a null pointer, so the hook is removed on
    // every way out, a failed assertion included. It applies to the whole process and would
    // otherwise reach the connections of later tests.
    const std::shared_ptr<void> uninstall(nullptr, [hook](void*) { sqlite3_cancel_auto_extension(hook); });
    // The rows stand around the limit: 400 unsaved records still fit the statement, 401 do not. In
    // the second row neither the changes nor the deletions pass 400 alone, only their sum of 450
    // does, so both must be counted together.
    struct Row {
        const char* name;
        int changed, deleted;
        bool refused;
    } const rows[] = {
        { "401 changed", 401, 0, false },
        { "changed and deleted, 450 in all", 300, 150, false },
        { "400 changed, still in the statement", 400, 0, false },
        { "the keys cannot be noted", 401, 0, true },
    };
    makeLibrary();
    for (int i = 0; i < 500; ++i) {
        auto* b = new Book;
        b->setTitle(QStringLiteral("bulk %1").arg(i));
        b->setPages(i);
        ctx->insert(b);
    }
    save();
    // A changed book with 150 pages goes to 1000 and must come in although its stored row does not
    // match. One with 250 goes to 1 and must stay out although its stored row does.
    const auto where = Book::pagesKey >= 200;
    const auto twin = [](const Book* b) { return b->pages() >= 200; };
    for (const Row& row : rows) {
        open(); // a fresh connection and nothing unsaved
        const QList<Book*> bulk = ctx->fetch<Book>(FetchDescriptor<Book>{ {}, {}, {}, Book::titleKey.contains(QStringLiteral("bulk")) });
        ASSERT_EQ(bulk.size(), 500);
        // Changes move books across the predicate's edge both ways.
        for (int i = 0; i < row.changed; ++i) bulk[i]->setPages(bulk[i]->pages() >= 200 ? 1 : 1000);
        // Deletions count from the end and changes from the start, so the two do not meet as long
        // as they come to no more than 500: with 300 and 150, they take the indexes 0 to 299 and
        // 350 to 499.
        for (int i = 0; i < row.deleted; ++i) ctx->remove(bulk[499 - i]);
        // Set after the fetch and the changes, so that the refusal meets only the four queries
        // below. It is cleared right after them, with no assertion in between that could leave the
        // test while it is set.
        refuseUnsavedKeys = row.refused;

        QString fetchError, countError, aggregateError, projectError;
        const QList<Book*> fetched = ctx->fetch(FetchDescriptor<Book>{ {}, {}, {}, where }, &fetchError);
        const int counted = ctx->fetchCount(FetchDescriptor<Book>{ {}, {}, {}, where }, &countError);
        qm::Aggregates<Book> figures;
        const auto pagesSum = figures.sum(Book::pagesKey);
        const qm::AggregateResult sums = ctx->aggregate<Book>(where, figures, &aggregateError);
        QStringList projected;
        qm::Projection<Book> columns;
        const auto title = columns.add(Book::titleKey);
        const bool projectedOk = ctx->project<Book>(FetchDescriptor<Book>{ {}, {}, {}, where }, columns,
                                                    [&](const qm::ProjectedRow& r) { projected << r.text(title); }, &projectError);
        refuseUnsavedKeys = false;

        // Each of the four queries has to fail as a whole. A list, count or sum that came back
        // without an error could contain stale rows, and nothing in it would show that.
        if (row.refused) {
            for (const QString* e : { &fetchError, &countError, &aggregateError, &projectError })
                EXPECT_FALSE(e->isEmpty()) << row.name;
            EXPECT_TRUE(fetched.isEmpty()) << row.name;
            EXPECT_EQ(counted, 0) << row.name;
            EXPECT_FALSE(projectedOk) << row.name;
            continue;
        }
        for (const QString* e : { &fetchError, &countError, &aggregateError, &projectError })
            EXPECT_TRUE(e->isEmpty()) << row.name << ": " << e->toStdString();
        const QList<Book*> expected = ctx->fetch(FetchDescriptor<Book>{ twin });
        double pages = 0;
        QStringList titles;
        for (const Book* b : expected) {
            pages += b->pages();
            titles << b->title();
        }
        EXPECT_EQ(fetched, expected) << row.name;
        EXPECT_EQ(counted, expected.size()) << row.name;
        // An aggregate asked for without a grouping property is read as group 0.
        EXPECT_DOUBLE_EQ(sums.sum(0, pagesSum), pages) << row.name;
        EXPECT_TRUE(projectedOk) << row.name;
        EXPECT_EQ(projected, titles) << row.name;
    }
}

TEST(StoreFileQuoted, NamesATableWhateverItsName)
{
    // A quote inside a name is doubled, and the whole is put in quotes. In the last case the inner
    // quote therefore does not end the name, and what follows it stays part of the name instead of
    // becoming a second statement.
    struct Case {
        const char* name;
        const char* quoted;
    } const cases[] = {
        { "Book", "\"Book\"" },
        { "", "\"\"" },
        { "a \"b\" c", "\"a \"\"b\"\" c\"" },
        { "\"", "\"\"\"\"" },
        { "x\"; DROP TABLE t; --", "\"x\"\"; DROP TABLE t; --\"" },
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(qm::StoreFile::quoted(name), QString::fromUtf8(c.quoted)) << c.name;
        // SQLite reads it back as the same name.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        const QByteArray create = QStringLiteral("CREATE TABLE %1 (v)").arg(qm::StoreFile::quoted(name)).toUtf8();
        EXPECT_EQ(sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << c.name;
        QStringList tables;
        // The lambda captures nothing, as sqlite3_exec() takes a plain function pointer; the list
        // reaches it through the untyped argument. It must return 0, since any other value stops
        // the query.
        sqlite3_exec(db, "SELECT name FROM sqlite_master WHERE type = 'table'", [](void* out, int, char** v, char**) {
            *static_cast<QStringList*>(out) << QString::fromUtf8(v[0]);
            return 0;
        }, &tables, nullptr);
        // Comparing the whole list also shows that the statement made exactly one table and
        // nothing beside it.
        EXPECT_EQ(tables, QStringList{ name }) << c.name;
        sqlite3_close(db);
    }
}

} // namespace
