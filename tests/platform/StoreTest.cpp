// The store engine on a small schema of its own: a folder owns its files
// (cascade) and its labels (nullify), a file owns its chunks (cascade).
#include "platform/store/ModelContainer.h"
#include "platform/store/RecordMacros.h"
#include "peer/LogRecorder.h"
#include "platform/store/BackgroundInsert.h"
#include "platform/store/RecordReleaser.h"
#include "platform/store/StoreFile.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>
#include <optional>
#include <cstdio>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

class Folder;
class File;
class Chunk;
class Label;

#define FOLDER_PROPS(A, R)                                                   \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique)                                 \
    A(Text, name, Name, QM_VAL(QStringLiteral("untitled")), 0)               \
    R(ToMany, files, Files, File, folder, Cascade, qm::ExplicitRule)         \
    R(ToMany, labels, Labels, Label, folder, Nullify, qm::ExplicitRule)

#define FILE_PROPS(A, R)                                                     \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique)                                 \
    A(Text, title, Title, QM_NONE, 0)                                        \
    A(OptText, note, Note, QM_NONE, 0)                                       \
    A(Int, size, Size, QM_VAL(0), 0)                                         \
    A(OptInt, rank, Rank, QM_NONE, 0)                                        \
    A(Double, score, Score, QM_NONE, 0)                                      \
    A(OptDouble, weight, Weight, QM_NONE, 0)                                 \
    A(OptFloat, confidence, Confidence, QM_NONE, 0)                          \
    A(Bool, flagged, Flagged, QM_VAL(false), 0)                              \
    A(Date, createdAt, CreatedAt, QM_NOW, 0)                                 \
    A(OptDate, seenAt, SeenAt, QM_NONE, 0)                                   \
    A(OptUuid, sourceID, SourceID, QM_NONE, 0)                               \
    A(OptBytes, blob, Blob, QM_NONE, qm::ExternalStorage)                    \
    A(TextList, tags, Tags, QM_VAL(QStringList()), 0)                        \
    R(ToOne, folder, Folder, Folder, files, Nullify, qm::InverseDeclared)    \
    R(ToMany, chunks, Chunks, Chunk, file, Cascade, qm::ExplicitRule)

#define CHUNK_PROPS(A, R)                                                    \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique)                                 \
    A(Int, order, Order, QM_NONE, 0)                                         \
    R(ToOne, file, File, File, chunks, Nullify, 0)

#define LABEL_PROPS(A, R)                                                    \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique)                                 \
    A(Text, text, Text, QM_NONE, 0)                                          \
    R(ToOne, folder, Folder, Folder, labels, Nullify, 0)

class Folder : public qm::Record { QM_RECORD(Folder, FOLDER_PROPS) };
class File : public qm::Record { QM_RECORD(File, FILE_PROPS) };
class Chunk : public qm::Record { QM_RECORD(Chunk, CHUNK_PROPS) };
class Label : public qm::Record { QM_RECORD(Label, LABEL_PROPS) };
QM_RECORD_DEFINE(Folder, FOLDER_PROPS)
QM_RECORD_DEFINE(File, FILE_PROPS)
QM_RECORD_DEFINE(Chunk, CHUNK_PROPS)
QM_RECORD_DEFINE(Label, LABEL_PROPS)

namespace {

std::vector<const qm::EntityDescription*> testTypes()
{
    return { &Folder::entity(), &File::entity(), &Chunk::entity(), &Label::entity() };
}

class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Test.store")); }
    std::unique_ptr<qm::ModelContainer> open()
    {
        QString error;
        auto c = qm::ModelContainer::open(path(), testTypes(), &error);
        EXPECT_TRUE(c) << error.toStdString();
        return c;
    }
    // A new, empty store in place of whatever the case before left.
    std::unique_ptr<qm::ModelContainer> openFresh()
    {
        for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) QFile::remove(path() + suffix);
        return open();
    }
    static void save(qm::ModelContext* ctx)
    {
        QString error;
        ASSERT_TRUE(ctx->save(&error)) << error.toStdString();
    }
    // A file titled "stored", inserted and saved.
    static File* savedFile(qm::ModelContext* ctx)
    {
        auto* stored = new File;
        stored->setTitle(QStringLiteral("stored"));
        ctx->insert(stored);
        save(ctx);
        return stored;
    }
    // A closed store is its one file: the last connection to close (the
    // store's own) removes the log files beside it. Every test has closed
    // what it opened by now.
    static void expectNoLogFiles(const QString& storePath)
    {
        for (const char* suffix : { "-wal", "-shm" })
            EXPECT_FALSE(QFile::exists(storePath + QLatin1String(suffix))) << "left behind: " << suffix;
    }
    void TearDown() override { expectNoLogFiles(path()); }
};

TEST_F(StoreTest, CreatesTheStoreFilesAndStartsEmpty)
{
    auto c = open();
    ASSERT_TRUE(c);
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_TRUE(QFile::exists(path() + QStringLiteral("-wal")));
    EXPECT_TRUE(QFile::exists(path() + QStringLiteral("-shm")));
    EXPECT_TRUE(c->mainContext()->fetch<Folder>().isEmpty());
}

TEST_F(StoreTest, EveryKindRoundTripsThroughAReopen)
{
    const QUuid id = QUuid::createUuid();
    const QUuid source = QUuid::createUuid();
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    {
        auto c = open();
        auto* ctx = c->mainContext();
        auto* folder = new Folder;
        ctx->insert(folder);
        auto* f = new File;
        f->setId(id);
        f->setTitle(QStringLiteral("Zoë «x» \"quoted\" 😀"));
        f->setNote(QString(""));
        f->setSize(-42);
        f->setRank(7);
        f->setScore(0.1 + 0.2);
        f->setWeight(std::nullopt);
        f->setConfidence(0.75f);
        f->setFlagged(true);
        f->setCreatedAt(created);
        f->setSeenAt(created.addSecs(60));
        f->setSourceID(source);
        f->setBlob(QByteArray("\0\1\2", 3));
        f->setTags({ QStringLiteral("a"), QString(), QStringLiteral("c,\"d\"") });
        f->setFolder(folder);
        save(ctx);
    }
    auto c = open();
    const auto files = c->mainContext()->fetch<File>();
    ASSERT_EQ(files.size(), 1);
    const File* f = files.first();
    EXPECT_EQ(f->id(), id);
    EXPECT_EQ(f->title(), QStringLiteral("Zoë «x» \"quoted\" 😀"));
    ASSERT_TRUE(f->note().has_value()); // empty text stays apart from none
    EXPECT_EQ(*f->note(), QString());
    EXPECT_EQ(f->size(), -42);
    EXPECT_EQ(f->rank(), 7);
    EXPECT_EQ(f->score(), 0.1 + 0.2);
    EXPECT_FALSE(f->weight().has_value());
    EXPECT_EQ(f->confidence(), 0.75f);
    EXPECT_TRUE(f->flagged());
    EXPECT_EQ(f->createdAt(), created);
    EXPECT_EQ(f->seenAt(), created.addSecs(60));
    EXPECT_EQ(f->sourceID(), source);
    EXPECT_EQ(f->blob(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(f->tags(), (QStringList{ QStringLiteral("a"), QString(), QStringLiteral("c,\"d\"") }));
    ASSERT_TRUE(f->folder());
    EXPECT_EQ(f->folder()->files(), QList<File*>{ const_cast<File*>(f) });
}

TEST_F(StoreTest, NewRecordsHoldTheirDeclaredDefaults)
{
    Folder folder;
    EXPECT_EQ(folder.name(), QStringLiteral("untitled"));
    EXPECT_FALSE(folder.id().isNull());
    File file;
    EXPECT_FALSE(file.flagged());
    EXPECT_TRUE(file.tags().isEmpty());
    EXPECT_FALSE(file.note().has_value());
    EXPECT_TRUE(file.createdAt().isValid());
    EXPECT_EQ(file.modelContext(), nullptr);
}

TEST(StoreRecords, RelationshipsOfRecordsMadeBeforeAnyStoreOpens)
{
    // No container has linked the types yet in this process (CTest runs each
    // test on its own): both ends still stay in step.
    Folder folder;
    File file;
    file.setFolder(&folder);
    EXPECT_EQ(folder.files(), QList<File*>{ &file });
    folder.removeRelated(Folder::P_files, &file);
    EXPECT_EQ(file.folder(), nullptr);
}

TEST_F(StoreTest, FetchSeesUnsavedInsertsAndSortsStably)
{
    auto c = open();
    auto* ctx = c->mainContext();
    const QStringList titles{ QStringLiteral("b"), QStringLiteral("a2"), QStringLiteral("A10"), QStringLiteral("a2") };
    QList<File*> made;
    for (const QString& t : titles) {
        auto* f = new File;
        f->setTitle(t);
        ctx->insert(f);
        made << f;
    }
    qm::FetchDescriptor<File> d;
    d.sortBy = { qm::SortDescriptor<File>::by(&File::title) };
    const auto sorted = ctx->fetch(d);
    // Case-insensitive, numbers by value, equal keys keep insertion order.
    EXPECT_EQ(sorted, (QList<File*>{ made[1], made[3], made[2], made[0] }));

    d.predicate = [](const File* f) { return f->title().startsWith(QLatin1Char('a'), Qt::CaseInsensitive); };
    d.fetchLimit = 2;
    EXPECT_EQ(ctx->fetch(d), (QList<File*>{ made[1], made[3] }));
}

// Checkpoints run beside the saves, on a connection of their own: a save that
// fills the log past SQLite's checkpoint size is copied into the store file
// without any further save, and closing leaves the whole store in the file.
TEST_F(StoreTest, ALargeSaveReachesTheStoreFileWithoutAnotherSave)
{
    auto c = open();
    auto* ctx = c->mainContext();
    save(ctx);
    const qint64 before = QFileInfo(path()).size();
    const QString text(2000, QLatin1Char('x'));
    for (int i = 0; i < 3000; ++i) { // about 6 MB, some 1,500 log pages
        auto* f = new File;
        f->setTitle(text);
        ctx->insert(f);
    }
    save(ctx);
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(path()).size() < before + 5'000'000 && waited.elapsed() < 20'000) QThread::msleep(10);
    EXPECT_GE(QFileInfo(path()).size(), before + 5'000'000);

    c.reset();
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral("-wal")));
    auto again = open();
    EXPECT_EQ(again->mainContext()->fetchCount(qm::FetchDescriptor<File>{}), 3000);
}

// Closing a context that holds many records closes the store at once (its
// files can go and a new store opens in their place) and frees the records
// afterwards, a piece per turn of the event loop; a few are freed at once.
// Each record's observer holds a share of a counter, so the count of shares
// left is the count of records not freed yet.
TEST_F(StoreTest, ClosingAContextFreesManyRecordsAfterTheStoreHasClosed)
{
    const struct {
        int files;
        bool freedLater;
    } cases[] = {
        { 40, false },
        { int(qm::RecordReleaser::atOnceLimit) + 500, true },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.files);
        QElapsedTimer waited;
        waited.start();
        while (qm::RecordReleaser::pendingCount() > 0 && waited.elapsed() < 20'000) QCoreApplication::processEvents();
        ASSERT_EQ(qm::RecordReleaser::pendingCount(), 0);

        const auto share = std::make_shared<int>(0);
        auto c = open();
        auto* ctx = c->mainContext();
        auto* folder = new Folder;
        ctx->insert(folder);
        for (int i = 0; i < k.files; ++i) {
            auto* f = new File;
            f->setTitle(QString::number(i));
            f->setFolder(folder);
            f->addObserver([share](qm::Record*, int) { ++*share; });
            ctx->insert(f);
        }
        save(ctx);
        const int heard = *share;
        c.reset();

        expectNoLogFiles(path());
        EXPECT_EQ(share.use_count() > 1, k.freedLater);
        EXPECT_EQ(qm::RecordReleaser::pendingCount() > 0, k.freedLater);
        ASSERT_TRUE(QFile::remove(path()));
        auto fresh = open();
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->mainContext()->fetchCount(qm::FetchDescriptor<File>{}), 0);
        fresh.reset();
        ASSERT_TRUE(QFile::remove(path()));

        waited.restart();
        while ((share.use_count() > 1 || qm::RecordReleaser::pendingCount() > 0) && waited.elapsed() < 20'000)
            QCoreApplication::processEvents();
        EXPECT_EQ(share.use_count(), 1) << "records not freed";
        EXPECT_EQ(qm::RecordReleaser::pendingCount(), 0);
        EXPECT_EQ(*share, heard) << "freeing a record calls none of its observers";
    }
}

TEST_F(StoreTest, OneObjectPerStoredRecord)
{
    {
        auto c = open();
        auto* folder = new Folder;
        c->mainContext()->insert(folder);
        auto* f = new File;
        f->setFolder(folder);
        save(c->mainContext());
    }
    auto c = open();
    auto* ctx = c->mainContext();
    File* viaFetch = ctx->fetch<File>().first();
    Folder* folder = ctx->fetch<Folder>().first();
    EXPECT_EQ(folder->files().first(), viaFetch);
    EXPECT_EQ(viaFetch->folder(), folder);
}

TEST_F(StoreTest, DeleteRulesCascadeAndNullify)
{
    {
        auto c = open();
        auto* ctx = c->mainContext();
        auto* folder = new Folder;
        ctx->insert(folder);
        for (int i = 0; i < 2; ++i) {
            auto* f = new File;
            f->setFolder(folder);
            auto* chunk = new Chunk;
            chunk->setOrder(i);
            chunk->setFile(f);
        }
        auto* label = new Label;
        label->setText(QStringLiteral("keep"));
        label->setFolder(folder);
        save(ctx);
    }
    {
        auto c = open();
        auto* ctx = c->mainContext();
        Folder* folder = ctx->fetch<Folder>().first();
        ctx->remove(folder);
        EXPECT_TRUE(folder->isDeleted());
        // Before the save the context already answers without the cascade.
        EXPECT_TRUE(ctx->fetch<File>().isEmpty());
        EXPECT_TRUE(ctx->fetch<Chunk>().isEmpty());
        ASSERT_EQ(ctx->fetch<Label>().size(), 1);
        EXPECT_EQ(ctx->fetch<Label>().first()->folder(), nullptr);
        save(ctx);
    }
    auto c = open();
    auto* ctx = c->mainContext();
    EXPECT_TRUE(ctx->fetch<Folder>().isEmpty());
    EXPECT_TRUE(ctx->fetch<File>().isEmpty());
    EXPECT_TRUE(ctx->fetch<Chunk>().isEmpty());
    ASSERT_EQ(ctx->fetch<Label>().size(), 1);
    EXPECT_EQ(ctx->fetch<Label>().first()->folder(), nullptr);
}

TEST_F(StoreTest, DeletingAChildLeavesItsParentWithoutIt)
{
    auto c = open();
    auto* ctx = c->mainContext();
    auto* folder = new Folder;
    ctx->insert(folder);
    auto* a = new File;
    a->setFolder(folder);
    auto* b = new File;
    b->setFolder(folder);
    save(ctx);
    ctx->remove(a);
    EXPECT_EQ(folder->files(), QList<File*>{ b });
    EXPECT_FALSE(folder->isDeleted());
    save(ctx);
    EXPECT_EQ(ctx->fetch<File>(), QList<File*>{ b });
}

TEST_F(StoreTest, BothEndsStayConsistent)
{
    auto c = open();
    auto* ctx = c->mainContext();
    auto* one = new Folder;
    auto* two = new Folder;
    ctx->insert(one);
    ctx->insert(two);
    auto* f = new File;
    f->setFolder(one);
    EXPECT_EQ(f->modelContext(), ctx); // joined its folder's context
    EXPECT_EQ(one->files(), QList<File*>{ f });
    f->setFolder(two);
    EXPECT_TRUE(one->files().isEmpty());
    EXPECT_EQ(two->files(), QList<File*>{ f });
    two->removeRelated(Folder::P_files, f);
    EXPECT_EQ(f->folder(), nullptr);
    one->setFiles({ f });
    EXPECT_EQ(f->folder(), one);
    save(ctx);
}

TEST_F(StoreTest, InsertingAStoredIdUpdatesThatRecord)
{
    const QUuid id = QUuid::createUuid();
    {
        auto c = open();
        auto* f = new File;
        f->setId(id);
        f->setTitle(QStringLiteral("first"));
        c->mainContext()->insert(f);
        save(c->mainContext());
    }
    {
        auto c = open();
        auto* ctx = c->mainContext();
        auto* again = new File;
        again->setId(id);
        again->setTitle(QStringLiteral("second"));
        ctx->insert(again);
        save(ctx);
        const auto files = ctx->fetch<File>();
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files.first()->title(), QStringLiteral("second"));
    }
    auto c = open();
    const auto files = c->mainContext()->fetch<File>();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first()->title(), QStringLiteral("second"));
}

TEST_F(StoreTest, EveryWriteNotifiesEvenWithTheSameValue)
{
    auto c = open();
    auto* ctx = c->mainContext();
    auto* f = new File;
    f->setTitle(QStringLiteral("same"));
    ctx->insert(f);
    int own = 0, contextWide = 0;
    f->addObserver([&](qm::Record*, int property) { own += property == File::P_title; });
    QObject::connect(ctx, &qm::ModelContext::recordChanged, [&](qm::Record* r, int property) {
        contextWide += r == f && property == File::P_title;
    });
    const auto hashBefore = qHash(f);
    f->setTitle(QStringLiteral("same"));
    f->setTitle(QStringLiteral("same"));
    EXPECT_EQ(own, 2);
    EXPECT_EQ(contextWide, 2);
    EXPECT_EQ(qHash(f), hashBefore);
}

TEST_F(StoreTest, ReadsAreTrackedByAnObservationScope)
{
    File f;
    qm::ObservationScope scope;
    (void)f.title();
    EXPECT_TRUE(scope.contains(&f, File::P_title));
    EXPECT_FALSE(scope.contains(&f, File::P_size));
}

TEST_F(StoreTest, ChangedIsCoalescedPerTurnOfTheEventLoop)
{
    auto c = open();
    auto* ctx = c->mainContext();
    int changed = 0;
    QObject::connect(ctx, &qm::ModelContext::changed, [&] { ++changed; });
    auto* f = new File;
    ctx->insert(f);
    f->setTitle(QStringLiteral("x"));
    f->setSize(3);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed, 1);
}

TEST_F(StoreTest, AFailedSaveRollsBackAndKeepsTheChanges)
{
    {
        auto c = open();
        auto* f = new File;
        f->setTitle(QStringLiteral("stored"));
        c->mainContext()->insert(f);
        save(c->mainContext());
    }
    auto c = open();
    auto* ctx = c->mainContext();
    File* stored = ctx->fetch<File>().first();
    stored->setTitle(QStringLiteral("changed"));
    auto* added = new File;
    added->setTitle(QStringLiteral("new"));
    ctx->insert(added);

    // A second connection holds the write lock, so the save cannot commit.
    QString error;
    auto blocker = qm::StoreFile::open(path(), testTypes(), &error);
    ASSERT_TRUE(blocker) << error.toStdString();
    ASSERT_TRUE(blocker->begin(&error));
    EXPECT_FALSE(ctx->save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_EQ(stored->title(), QStringLiteral("changed"));
    blocker->rollback();
    blocker.reset();

    // The file still holds the old state; the pending changes save later.
    {
        auto other = open();
        const auto files = other->mainContext()->fetch<File>();
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files.first()->title(), QStringLiteral("stored"));
    }
    save(ctx);
    EXPECT_EQ(ctx->fetch<File>().size(), 2);
}

TEST_F(StoreTest, RollbackForgetsPendingChangesAndKeepsTheObjects)
{
    {
        auto c = open();
        auto* folder = new Folder;
        folder->setName(QStringLiteral("stored"));
        c->mainContext()->insert(folder);
        for (int i = 0; i < 2; ++i) {
            auto* f = new File;
            f->setTitle(QStringLiteral("file %1").arg(i));
            f->setFolder(folder);
            auto* chunk = new Chunk;
            chunk->setOrder(i);
            chunk->setFile(f);
        }
        auto* label = new Label;
        label->setText(QStringLiteral("label"));
        label->setFolder(folder);
        save(c->mainContext());
    }
    auto c = open();
    auto* ctx = c->mainContext();
    Folder* folder = ctx->fetch<Folder>().first();
    const QList<File*> files = folder->files();
    ASSERT_EQ(files.size(), 2);
    Label* label = ctx->fetch<Label>().first();
    Chunk* chunk = files[0]->chunks().value(0);
    ASSERT_TRUE(chunk);

    // A cascade with a nullified end, an edit and an insert.
    files[1]->setTitle(QStringLiteral("edited"));
    auto* added = new File;
    added->setFolder(folder);
    ctx->remove(folder);
    ASSERT_TRUE(files[0]->isDeleted() && chunk->isDeleted());
    ASSERT_EQ(label->folder(), nullptr);
    std::vector<std::pair<qm::Record*, int>> told;
    QObject::connect(ctx, &qm::ModelContext::recordChanged, [&](qm::Record* r, int p) { told.emplace_back(r, p); });

    ctx->rollback();
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_FALSE(folder->isDeleted());
    EXPECT_EQ(folder->files(), files);
    EXPECT_EQ(files[0]->folder(), folder);
    EXPECT_EQ(files[0]->chunks(), QList<Chunk*>{ chunk });
    EXPECT_EQ(chunk->file(), files[0]);
    EXPECT_EQ(files[1]->title(), QStringLiteral("file 1"));
    EXPECT_EQ(label->folder(), folder);
    EXPECT_EQ(folder->labels(), QList<Label*>{ label });
    EXPECT_TRUE(added->isDeleted());
    EXPECT_EQ(ctx->fetch<File>().size(), 2);
    EXPECT_EQ(ctx->find<Folder>(folder->id()), folder);
    auto heard = [&](qm::Record* r) {
        return std::any_of(told.begin(), told.end(), [r](const auto& t) { return t.first == r; });
    };
    EXPECT_TRUE(heard(folder) && heard(files[0]) && heard(files[1]) && heard(label) && heard(chunk));

    // The store is as it was, and the context goes on as usual.
    files[0]->setTitle(QStringLiteral("after"));
    save(ctx);
    auto other = open();
    QStringList titles;
    for (File* f : other->mainContext()->fetch<File>()) titles << f->title();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{ QStringLiteral("after"), QStringLiteral("file 1") }));
    EXPECT_EQ(other->mainContext()->fetch<Chunk>().size(), 2);
    EXPECT_EQ(other->mainContext()->fetch<Label>().first()->folder()->name(), QStringLiteral("stored"));
}

TEST_F(StoreTest, RefusesFilesThatAreNotAStore)
{
    struct Case { const char* name; QByteArray content; };
    const Case cases[] = {
        { "garbage", QByteArray("this is not a database, just some text that is long enough", 58) },
    };
    for (const Case& c : cases) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        QString error;
        EXPECT_FALSE(qm::ModelContainer::open(path(), testTypes(), &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_FALSE(qm::StoreFile::isReadableStore(path())) << c.name;
    }
}

TEST_F(StoreTest, ReadabilityOfStoreFiles)
{
    EXPECT_TRUE(qm::StoreFile::isReadableStore(path())); // missing: a fresh store
    open().reset();
    EXPECT_TRUE(qm::StoreFile::isReadableStore(path()));
}

TEST_F(StoreTest, AutosaveWritesPendingEdits)
{
    auto c = open();
    auto* ctx = c->mainContext();
    ctx->setAutosaveInterval(10);
    auto* f = new File;
    f->setTitle(QStringLiteral("autosaved"));
    ctx->insert(f);
    for (int i = 0; i < 50 && ctx->hasChanges(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    EXPECT_FALSE(ctx->hasChanges());
}

} // namespace

TEST_F(StoreTest, FindByIdSeesPendingChangesAndSkipsDeletedRecords)
{
    const QUuid storedID = QUuid::createUuid(), renamedID = QUuid::createUuid(), goneID = QUuid::createUuid();
    {
        auto c = open();
        for (const QUuid& id : { storedID, renamedID, goneID }) {
            auto* f = new File;
            f->setId(id);
            c->mainContext()->insert(f);
        }
        save(c->mainContext());
    }
    auto c = open();
    auto* ctx = c->mainContext();
    // Looked up before anything of the type was read.
    File* stored = ctx->find<File>(storedID);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id(), storedID);

    File* renamed = ctx->find<File>(renamedID);
    ASSERT_TRUE(renamed);
    const QUuid newID = QUuid::createUuid();
    renamed->setId(newID);
    ctx->remove(ctx->find<File>(goneID));

    auto* pending = new File;
    pending->setId(QUuid::createUuid());
    ctx->insert(pending);
    auto* twin = new File;
    twin->setId(pending->id());
    ctx->insert(twin);
    auto* droppedPending = new File;
    ctx->insert(droppedPending);
    const QUuid droppedID = droppedPending->id();
    ctx->remove(droppedPending);

    const struct { const char* what; QUuid id; File* expected; } cases[] = {
        { "stored", storedID, stored },
        { "old id of a renamed record", renamedID, nullptr },
        { "new id of a renamed record", newID, renamed },
        { "deleted stored record", goneID, nullptr },
        { "pending insert, first of two with one id", pending->id(), pending },
        { "deleted pending insert", droppedID, nullptr },
        { "unknown", QUuid::createUuid(), nullptr },
    };
    for (const auto& k : cases) EXPECT_EQ(ctx->find<File>(k.id), k.expected) << k.what;

    ctx->remove(pending);
    EXPECT_EQ(ctx->find<File>(twin->id()), twin) << "the other pending insert takes over";
    save(ctx);
    EXPECT_EQ(ctx->find<File>(twin->id()), twin) << "after the save";
    EXPECT_EQ(ctx->find<File>(newID), renamed);
}

TEST_F(StoreTest, ListsStayExactThroughMovesOutOfTheirMiddle)
{
    auto c = open();
    auto* ctx = c->mainContext();
    auto* one = new Folder;
    auto* two = new Folder;
    ctx->insert(one);
    ctx->insert(two);
    QList<File*> f;
    for (int i = 0; i < 4; ++i) {
        f << new File;
        f.last()->setFolder(one);
    }
    f[1]->setFolder(two);    // out of the middle
    f[2]->setFolder(nullptr);
    f[1]->setFolder(one);    // back again: once, at the end
    EXPECT_EQ(one->files(), (QList<File*>{ f[0], f[3], f[1] }));
    f[0]->setFolder(two);
    ctx->remove(f[3]);
    ctx->remove(two); // cascades to what two holds now, not what it once held
    EXPECT_EQ(one->files(), QList<File*>{ f[1] });
    EXPECT_TRUE(f[0]->isDeleted());
    EXPECT_FALSE(f[1]->isDeleted());
    EXPECT_FALSE(f[2]->isDeleted());
    one->setFiles({ f[2], f[1] });
    EXPECT_EQ(one->files(), (QList<File*>{ f[2], f[1] }));
    EXPECT_EQ(f[2]->folder(), one);
    save(ctx);

    auto reopened = (c.reset(), open());
    const auto folders = reopened->mainContext()->fetch<Folder>();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first()->files().size(), 2);
}

// ---- new rows written on a connection of their own

namespace {

using qm::BackgroundInsert;

// A folder with n files of one chunk each, made apart from the store.
Folder* looseFolder(const QString& name, int n)
{
    auto* folder = new Folder;
    folder->setName(name);
    for (int i = 0; i < n; ++i) {
        auto* f = new File;
        f->setTitle(QStringLiteral("%1-%2").arg(name).arg(i));
        f->setFolder(folder);
        auto* chunk = new Chunk;
        chunk->setOrder(i);
        chunk->setFile(f);
    }
    return folder;
}

// Rows of a table as another connection sees them.
qint64 storedRows(const QString& path, const QString& table)
{
    sqlite3* db = nullptr;
    qint64 n = -1;
    // Read-write but asking nothing of it: a read-only connection that is the
    // last to close a store would leave its log files behind.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_busy_timeout(db, 10000) == SQLITE_OK
        && sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = QStringLiteral("SELECT count(*) FROM %1").arg(table).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

bool waitWritten(BackgroundInsert& w)
{
    for (int i = 0; i < 12000 && !w.isWritten(); ++i) { // a bound for a run that fails
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    return w.isWritten();
}

} // namespace

TEST_F(StoreTest, RowsWrittenApartJoinTheStoreWholeWhenFinished)
{
    auto c = open();
    auto* ctx = c->mainContext();
    auto* kept = new Folder;
    kept->setName(QStringLiteral("Kept"));
    ctx->insert(kept);
    auto* old = new File;
    old->setTitle(QStringLiteral("old"));
    old->setFolder(kept);
    save(ctx);
    ASSERT_EQ(kept->files().size(), 1); // the list is read before the new rows come

    Folder* big = looseFolder(QStringLiteral("Big"), 300);
    const QUuid bigId = big->id();
    BackgroundInsert writer(ctx, big, BackgroundInsert::Start::Held);

    // Meanwhile the context takes its own inserts and edits, unsaved.
    auto* own = new File;
    own->setTitle(QStringLiteral("own"));
    ctx->insert(own);
    kept->setName(QStringLiteral("Kept, renamed"));

    writer.release();
    ASSERT_TRUE(waitWritten(writer));
    // Written, not yet committed: seen by no one.
    EXPECT_FALSE(ctx->find<Folder>(bigId));
    EXPECT_EQ(ctx->fetchCount<File>(), 2);
    EXPECT_EQ(storedRows(path(), QStringLiteral("File")), 1);

    int added = 0;
    QSet<QString> changed;
    QObject::connect(ctx, &qm::ModelContext::rowsAdded, [&] { ++added; });
    QObject::connect(ctx, &qm::ModelContext::entitiesChanged, [&](const QSet<QString>& names) { changed += names; });
    EXPECT_EQ(writer.finish(), BackgroundInsert::Outcome::Stored);
    EXPECT_EQ(added, 3); // folders, files and chunks
    QCoreApplication::processEvents();
    EXPECT_TRUE(changed.contains(QStringLiteral("Chunk")));

    Folder* stored = ctx->find<Folder>(bigId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->persistentID(), writer.rootKey());
    const QList<File*> files = stored->files();
    ASSERT_EQ(files.size(), 300);
    EXPECT_EQ(files[299]->title(), QStringLiteral("Big-299"));
    ASSERT_EQ(files[299]->chunks().size(), 1);
    EXPECT_EQ(files[299]->chunks()[0]->order(), 299);
    EXPECT_EQ(ctx->fetchCount<File>(), 302); // with the context's own, unsaved
    EXPECT_EQ(ctx->fetch<Folder>().size(), 2);

    // Records already in a context are not the writer's to write.
    auto* attached = new File;
    attached->setFolder(kept); // joins the context
    BackgroundInsert refused(ctx, attached);
    EXPECT_EQ(refused.finish(), BackgroundInsert::Outcome::Failed);
    EXPECT_FALSE(attached->isDeleted());
    EXPECT_EQ(attached->modelContext(), ctx);

    // The context's own changes are still its own, and their keys are free.
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_EQ(kept->name(), QStringLiteral("Kept, renamed"));
    save(ctx);
    const QUuid keptId = kept->id();
    c.reset();
    auto reopened = open();
    EXPECT_EQ(reopened->mainContext()->fetchCount<File>(), 303);
    EXPECT_EQ(reopened->mainContext()->fetchCount<Chunk>(), 300);
    EXPECT_EQ(reopened->mainContext()->find<Folder>(keptId)->name(), QStringLiteral("Kept, renamed"));
}

TEST_F(StoreTest, RowsWrittenApartThatCannotBeStoredLeaveNothing)
{
    enum class Trouble { lockHeld, uniqueValueStored, storeClosed, writerDropped };
    const struct {
        const char* name;
        Trouble trouble;
        BackgroundInsert::Outcome outcome;
    } cases[] = {
        { "another connection holds the write lock", Trouble::lockHeld, BackgroundInsert::Outcome::Failed },
        { "a stored file holds the id of a new one", Trouble::uniqueValueStored, BackgroundInsert::Outcome::Conflict },
        { "the store is closed during the write", Trouble::storeClosed, BackgroundInsert::Outcome::Failed },
        { "the writer goes before it is finished", Trouble::writerDropped, BackgroundInsert::Outcome::Pending },
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto c = openFresh();
        auto* ctx = c->mainContext();
        File* stored = savedFile(ctx);
        stored->setTitle(QStringLiteral("edited, unsaved"));

        Folder* big = looseFolder(QStringLiteral("Big"), 50);
        if (tc.trouble == Trouble::uniqueValueStored) big->files()[30]->setId(stored->id());
        QString error;
        std::unique_ptr<qm::StoreFile> blocker;
        if (tc.trouble == Trouble::lockHeld) {
            blocker = qm::StoreFile::open(path(), testTypes(), &error);
            ASSERT_TRUE(blocker && blocker->begin(&error)) << error.toStdString();
        }
        auto writer = std::make_unique<BackgroundInsert>(ctx, big, BackgroundInsert::Start::Held);
        if (tc.trouble == Trouble::storeClosed) c.reset();
        writer->release();
        if (tc.trouble == Trouble::writerDropped) {
            ASSERT_TRUE(waitWritten(*writer)); // its transaction open
            writer.reset();
        } else {
            EXPECT_EQ(writer->finish(&error), tc.outcome);
            if (tc.outcome == BackgroundInsert::Outcome::Failed) {
                EXPECT_FALSE(error.isEmpty());
            }
            writer.reset();
        }
        if (blocker) blocker->rollback();
        blocker.reset();

        EXPECT_EQ(storedRows(path(), QStringLiteral("Folder")), 0);
        EXPECT_EQ(storedRows(path(), QStringLiteral("File")), 1);
        EXPECT_EQ(storedRows(path(), QStringLiteral("Chunk")), 0);
        if (c) {
            // Nothing of the context's was lost; it saves as before.
            EXPECT_EQ(ctx->fetchCount<File>(), 1);
            EXPECT_TRUE(ctx->hasChanges());
            save(ctx);
            EXPECT_EQ(open()->mainContext()->fetch<File>().value(0)->title(), QStringLiteral("edited, unsaved"));
        }
    }
}

// A large write is copied in steps, each a transaction of its own: a save
// made between two steps is stored at once, every row is told of once, and
// however the write ends, what is stored is the steps committed, each whole:
// no file is left without its folder, nor a chunk without its file.
TEST_F(StoreTest, RowsWrittenApartInStepsJoinTheStoreStepByStep)
{
    enum class End { writtenAndFinished, finishedMidway, rootDeletedMidway, uniqueValueStoredLater, writerDropped };
    const struct {
        const char* name;
        End end;
        BackgroundInsert::Outcome outcome;
        bool whole; // every row of the write stored
    } cases[] = {
        { "written to the end, then finished", End::writtenAndFinished, BackgroundInsert::Outcome::Stored, true },
        { "finished after its first step", End::finishedMidway, BackgroundInsert::Outcome::Stored, true },
        { "its folder deleted after its first step", End::rootDeletedMidway, BackgroundInsert::Outcome::Failed, false },
        { "a stored file holds the id of a later one", End::uniqueValueStoredLater, BackgroundInsert::Outcome::Conflict, false },
        { "the writer goes after its first step", End::writerDropped, BackgroundInsert::Outcome::Pending, false },
    };
    // Steps of five records (a folder, files and chunks: 61 in all).
    const BackgroundInsert::Steps before = BackgroundInsert::setSteps({ 0, 5, std::chrono::milliseconds(0) });
    const auto restore = qScopeGuard([&] { BackgroundInsert::setSteps(before); });
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto c = openFresh();
        auto* ctx = c->mainContext();
        File* stored = savedFile(ctx);

        Folder* big = looseFolder(QStringLiteral("Big"), 30);
        const QUuid bigId = big->id();
        if (tc.end == End::uniqueValueStoredLater) big->files()[20]->setId(stored->id());
        auto writer = std::make_unique<BackgroundInsert>(ctx, big);
        BackgroundInsert* w = writer.get();

        QMap<QString, QSet<qint64>> told; // keys told of, by type
        int repeated = 0;
        int steps = 0;
        bool ownSavedMidway = false;
        QObject::connect(ctx, &qm::ModelContext::rowsAdded, w,
                         [&](const qm::EntityDescription* e, qint64 first, qint64 last) {
                             for (qint64 k = first; k <= last; ++k) {
                                 QSet<qint64>& keys = told[e->name];
                                 if (keys.contains(k)) ++repeated;
                                 keys.insert(k);
                             }
                             if (e != &Folder::entity() || steps++ > 0 || w->isWritten()) return;
                             // Between the first step and the next: a save is stored at once.
                             auto* own = new Folder;
                             own->setName(QStringLiteral("own"));
                             ctx->insert(own);
                             ownSavedMidway = ctx->saveOrPutOff() == qm::ModelContext::SaveOutcome::Saved;
                             if (tc.end == End::rootDeletedMidway) {
                                 ctx->remove(ctx->find<Folder>(bigId));
                                 save(ctx);
                             }
                             if (tc.end == End::finishedMidway) w->finish();
                             if (tc.end == End::writerDropped) w->deleteLater();
                         });
        QPointer<BackgroundInsert> alive(w);
        if (tc.end == End::writerDropped) writer.release();
        for (int i = 0; i < 12000 && alive && !alive->isWritten(); ++i) { // a bound for a run that fails
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        if (alive) {
            EXPECT_EQ(alive->finish(), tc.outcome);
            EXPECT_EQ(alive->outcome(), tc.outcome);
        }
        EXPECT_TRUE(ownSavedMidway);
        EXPECT_GE(steps, 1);
        EXPECT_EQ(repeated, 0);
        const qint64 files = storedRows(path(), QStringLiteral("File")) - 1; // less the stored one
        if (tc.whole) {
            EXPECT_EQ(files, 30);
            EXPECT_EQ(storedRows(path(), QStringLiteral("Chunk")), 30);
            EXPECT_EQ(told.value(QStringLiteral("File")).size(), 30);
            EXPECT_EQ(told.value(QStringLiteral("Chunk")).size(), 30);
        } else {
            EXPECT_LT(files, 30);
        }
        if (tc.end == End::rootDeletedMidway) {
            EXPECT_EQ(files, 0);
        }
        if (tc.end == End::uniqueValueStoredLater) {
            EXPECT_GT(files, 0); // the steps before it
        }
        EXPECT_EQ(storedRows(path(), QStringLiteral("File WHERE folder IS NOT NULL AND folder NOT IN (SELECT Z_PK FROM Folder)")), 0);
        EXPECT_EQ(storedRows(path(), QStringLiteral("Chunk WHERE file IS NULL OR file NOT IN (SELECT Z_PK FROM File)")), 0);
        // The context's own rows and the writer's do not meet.
        EXPECT_EQ(ctx->fetch<Folder>().size(), tc.end == End::rootDeletedMidway ? 1 : 2);
        writer.reset();
        c.reset();
        if (tc.whole) {
            auto reopened = open();
            Folder* folder = reopened->mainContext()->find<Folder>(bigId);
            ASSERT_TRUE(folder);
            EXPECT_EQ(folder->files().size(), 30);
        }
    }
}

TEST_F(StoreTest, ASaveWhileRowsAreWrittenApartRunsWhenTheyAreWritten)
{
    auto c = open();
    auto* ctx = c->mainContext();
    ctx->setAutosaveInterval(1);
    Folder* big = looseFolder(QStringLiteral("Big"), 200);
    BackgroundInsert writer(ctx, big, BackgroundInsert::Start::Held);
    auto* own = new Folder;
    own->setName(QStringLiteral("own"));
    ctx->insert(own);
    // The writer holds the write lock once it runs: the save is put off
    // instead of waiting for it (nor does it hurry the writer along).
    EXPECT_EQ(ctx->saveOrPutOff(), qm::ModelContext::SaveOutcome::PutOff);
    EXPECT_TRUE(ctx->isWritingApart());
    EXPECT_EQ(writer.outcome(), BackgroundInsert::Outcome::Pending);
    EXPECT_FALSE(writer.isWritten());
    EXPECT_TRUE(ctx->hasChanges());
    // What must follow the save waits with it; an edit's automatic save too.
    QStringList order;
    ctx->afterWritesApart(ctx, [&] { order << (ctx->hasChanges() ? QStringLiteral("unsaved") : QStringLiteral("saved")); });
    own->setName(QStringLiteral("own, renamed"));
    QCoreApplication::processEvents();
    QThread::msleep(20);
    QCoreApplication::processEvents();
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(storedRows(path(), QStringLiteral("Folder")), 0);

    QObject::connect(&writer, &BackgroundInsert::written, [&] {
        // The writer's own slots finish it before the put-off save runs.
        order << QStringLiteral("written");
        writer.finish();
    });
    writer.release();
    for (int i = 0; i < 2000 && order.size() < 2; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_EQ(order, QStringList({ QStringLiteral("written"), QStringLiteral("saved") }));
    EXPECT_FALSE(ctx->isWritingApart());
    EXPECT_EQ(writer.outcome(), BackgroundInsert::Outcome::Stored);
    EXPECT_EQ(storedRows(path(), QStringLiteral("Folder")), 2);
    EXPECT_EQ(storedRows(path(), QStringLiteral("File")), 200);
    EXPECT_EQ(ctx->fetchCount<Folder>(), 2);
    c.reset();
    EXPECT_EQ(open()->mainContext()->fetchCount<Folder>(
                  qm::FetchDescriptor<Folder>{ [](const Folder* f) { return f->name() == QStringLiteral("own, renamed"); } }),
              1);
}

// The writer makes its rows apart before it takes the write lock, which it
// takes only once the context's thread lets it: until then a save of the
// context is stored at once, and a row it stores that holds the unique value
// of one being written is met when the writer copies its rows in.
TEST_F(StoreTest, ASaveWhileRowsAreMadeApartIsStoredAtOnce)
{
    const struct {
        const char* name;
        bool sameId;
        BackgroundInsert::Outcome outcome;
        int files; // stored in the end
    } cases[] = {
        { "a file of its own", false, BackgroundInsert::Outcome::Stored, 101 },
        { "a file holding the id of one being written", true, BackgroundInsert::Outcome::Conflict, 1 },
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto c = openFresh();
        auto* ctx = c->mainContext();
        Folder* big = looseFolder(QStringLiteral("Big"), 100);
        auto* own = new File;
        own->setTitle(QStringLiteral("own"));
        if (tc.sameId) big->files()[40]->setId(own->id());
        BackgroundInsert writer(ctx, big);
        ctx->insert(own);
        // The event loop has not turned: the writer has not been let take the lock.
        EXPECT_FALSE(ctx->isWritingApart());
        EXPECT_EQ(ctx->saveOrPutOff(), qm::ModelContext::SaveOutcome::Saved);
        EXPECT_EQ(storedRows(path(), QStringLiteral("File")), 1);
        ASSERT_TRUE(waitWritten(writer));
        EXPECT_EQ(writer.finish(), tc.outcome);
        EXPECT_EQ(storedRows(path(), QStringLiteral("File")), tc.files);
        EXPECT_EQ(storedRows(path(), QStringLiteral("Chunk")), tc.files - 1);
    }
}

TEST_F(StoreTest, ASavePutOffBehindRowsWrittenApartIsNoSuccessUntilItIsStored)
{
    // However the writer ends, a save asked meanwhile says it is put off, and
    // whenSaved() tells what came of it only once it has run.
    enum class End { ownerFinishes, writerDropped, runEndsWaitingForIt, putOffSaveFails };
    const struct {
        const char* name;
        End end;
        qint64 bigFiles; // the writer's rows in the store afterwards
    } cases[] = {
        { "the writer is written and finished by its owner", End::ownerFinishes, 50 },
        { "the writer goes before it is finished", End::writerDropped, 0 },
        { "the end of the run waits for the writer", End::runEndsWaitingForIt, 50 },
        { "the put-off save fails", End::putOffSaveFails, 50 },
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto c = openFresh();
        auto* ctx = c->mainContext();
        auto writer = std::make_unique<BackgroundInsert>(ctx, looseFolder(QStringLiteral("Big"), 50),
                                                         BackgroundInsert::Start::Held);
        auto* own = new Folder;
        own->setName(QStringLiteral("own"));
        ctx->insert(own);

        QString error;
        EXPECT_FALSE(ctx->save(&error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(ctx->saveOrPutOff(), qm::ModelContext::SaveOutcome::PutOff);
        std::optional<bool> told;
        QString toldError;
        qint64 ownRowsWhenTold = -1;
        ctx->whenSaved(ctx, [&](bool stored, const QString& e) {
            told = stored;
            toldError = e;
            ownRowsWhenTold = storedRows(path(), QStringLiteral("Folder"));
        });
        EXPECT_FALSE(told.has_value());

        std::unique_ptr<qm::StoreFile> blocker;
        switch (tc.end) {
        case End::ownerFinishes:
            QObject::connect(writer.get(), &BackgroundInsert::written, writer.get(), [&] { writer->finish(); });
            writer->release();
            break;
        case End::writerDropped:
            writer.reset();
            break;
        case End::runEndsWaitingForIt:
            ASSERT_TRUE(ctx->saveWaitingForWriters(&error)) << error.toStdString();
            EXPECT_EQ(writer->outcome(), BackgroundInsert::Outcome::Stored);
            EXPECT_TRUE(told.has_value()); // at once, not on a later turn
            break;
        case End::putOffSaveFails:
            writer->release();
            ASSERT_TRUE(waitWritten(*writer));
            ASSERT_EQ(writer->finish(), BackgroundInsert::Outcome::Stored);
            blocker = qm::StoreFile::open(path(), testTypes(), &error);
            ASSERT_TRUE(blocker && blocker->begin(&error)) << error.toStdString();
            break;
        }
        for (int i = 0; i < 12000 && !told; ++i) { // a bound for a run that fails, not a margin
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        ASSERT_TRUE(told.has_value());
        EXPECT_EQ(storedRows(path(), QStringLiteral("File")), tc.bigFiles);
        if (tc.end == End::putOffSaveFails) {
            EXPECT_FALSE(*told);
            EXPECT_FALSE(toldError.isEmpty());
            EXPECT_TRUE(ctx->hasChanges()); // nothing lost: it saves once it can
            blocker->rollback();
            blocker.reset();
            save(ctx);
        } else {
            EXPECT_TRUE(*told) << toldError.toStdString();
            EXPECT_EQ(ownRowsWhenTold, tc.bigFiles ? 2 : 1);
        }
        EXPECT_FALSE(ctx->hasChanges());
        c.reset();
        writer.reset();
        EXPECT_EQ(storedRows(path(), QStringLiteral("Folder")), tc.bigFiles ? 2 : 1);
    }
}

TEST_F(StoreTest, RowsWrittenApartThatTheEndOfTheRunCannotStoreAreLoggedByName)
{
    // At the end of the run no owner hears how its writer ends: one whose
    // rows are not stored is logged by what it writes, and the context's own
    // changes are saved all the same.
    enum class Trouble { lockHeld, uniqueValueStored };
    const struct {
        const char* name;
        Trouble trouble;
    } cases[] = {
        { "another connection holds the write lock", Trouble::lockHeld },
        { "a stored file holds the id of a new one", Trouble::uniqueValueStored },
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto c = openFresh();
        auto* ctx = c->mainContext();
        File* stored = savedFile(ctx);
        Folder* big = looseFolder(QStringLiteral("Big"), 20);
        if (tc.trouble == Trouble::uniqueValueStored) big->files()[7]->setId(stored->id());
        QString error;
        std::unique_ptr<qm::StoreFile> blocker;
        if (tc.trouble == Trouble::lockHeld) {
            blocker = qm::StoreFile::open(path(), testTypes(), &error);
            ASSERT_TRUE(blocker && blocker->begin(&error)) << error.toStdString();
        }
        auto writer = std::make_unique<BackgroundInsert>(ctx, big, BackgroundInsert::Start::Held);
        writer->setDescription(QStringLiteral("the folder \"Big\""));
        if (blocker) {
            // The writer fails on the lock; the blocker then lets the context save.
            writer->release();
            ASSERT_TRUE(waitWritten(*writer));
            blocker->rollback();
            blocker.reset();
        }
        stored->setTitle(QStringLiteral("edited at the end"));

        qm::test::LogRecorder log;
        ASSERT_TRUE(ctx->saveWaitingForWriters(&error)) << error.toStdString();
        EXPECT_NE(writer->outcome(), BackgroundInsert::Outcome::Stored);
        int told = 0;
        for (const qm::test::LogLine& l : log.lines())
            if (l.type == QtCriticalMsg &&
                l.text.startsWith(QStringLiteral("Writing the folder \"Big\" was not finished as the run ended; "
                                                 "none of it is stored: ")))
                ++told;
        EXPECT_EQ(told, 1) << log.texts().join(u'\n').toStdString();
        c.reset();
        writer.reset();
        EXPECT_EQ(storedRows(path(), QStringLiteral("Folder")), 0);
        EXPECT_EQ(open()->mainContext()->fetch<File>().value(0)->title(), QStringLiteral("edited at the end"));
    }
}

TEST_F(StoreTest, RowsWrittenApartThatRepeatAUniqueValueEndAsASaveMergesThem)
{
    // The same loose records written apart and inserted into the context and
    // saved must leave the same rows. A later record that repeats a unique
    // value is an edit of the first: its values and its children go there.
    const QUuid folderId = QUuid::createUuid();
    std::vector<QUuid> fileIds, chunkIds;
    for (int i = 0; i < 4; ++i) fileIds.push_back(QUuid::createUuid());
    for (int i = 0; i < 4; ++i) chunkIds.push_back(QUuid::createUuid());
    enum class Repeat { file, chunk, fileAndItsChunk };
    auto build = [&](Repeat repeat) {
        Folder* folder = looseFolder(QStringLiteral("Big"), 4);
        folder->setId(folderId);
        const QList<File*> files = folder->files();
        for (int i = 0; i < 4; ++i) {
            files[i]->setId(fileIds[size_t(i)]);
            files[i]->chunks()[0]->setId(chunkIds[size_t(i)]);
        }
        if (repeat != Repeat::chunk) {
            files[2]->setId(fileIds[0]);
            files[2]->setNote(QStringLiteral("later"));
            files[2]->setSize(7);
        }
        if (repeat != Repeat::file) files[3]->chunks()[0]->setId(chunkIds[repeat == Repeat::chunk ? 1 : 2]);
        return folder;
    };
    // Every row as text: a file's values and its folder's id; a chunk's order and its file's id.
    auto rows = [&](const QString& storePath) {
        QStringList out;
        sqlite3* db = nullptr;
        // A reader that may write nothing; the last to close, it takes the
        // log files it made with it.
        if (sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open the store: " << sqlite3_errmsg(db);
            sqlite3_close(db);
            return out;
        }
        EXPECT_EQ(sqlite3_busy_timeout(db, 10000), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA query_only=ON", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        for (const char* sql : { "SELECT f.id, f.title, ifnull(f.note, '-'), f.size, d.id FROM File f JOIN Folder d ON f.folder = d.Z_PK",
                                 "SELECT c.id, c.\"order\", f.id FROM Chunk c JOIN File f ON c.file = f.Z_PK" }) {
            sqlite3_stmt* st = nullptr;
            const int prepared = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
            EXPECT_EQ(prepared, SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
            int rc = prepared;
            while (prepared == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
                QStringList cells;
                for (int i = 0; i < sqlite3_column_count(st); ++i)
                    cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
                out << cells.join(QLatin1Char('|'));
            }
            if (prepared == SQLITE_OK) {
                EXPECT_EQ(rc, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db);
            }
            sqlite3_finalize(st);
        }
        EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
        out.sort();
        return out;
    };
    const struct {
        const char* name;
        Repeat repeat;
        int files, chunks;
    } cases[] = {
        { "a file twice", Repeat::file, 3, 4 },
        { "a chunk twice, under two files", Repeat::chunk, 4, 3 },
        { "a file twice and its chunk under the other file", Repeat::fileAndItsChunk, 3, 3 },
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        QStringList saved, writtenApart;
        for (const bool apart : { false, true }) {
            auto c = openFresh();
            auto* ctx = c->mainContext();
            if (apart) {
                BackgroundInsert writer(ctx, build(tc.repeat));
                QString error;
                ASSERT_EQ(writer.finish(&error), BackgroundInsert::Outcome::Stored) << error.toStdString();
                Folder* stored = ctx->find<Folder>(folderId);
                ASSERT_TRUE(stored);
                EXPECT_EQ(stored->files().size(), tc.files);
            } else {
                ctx->insert(build(tc.repeat));
                save(ctx);
            }
            c.reset();
            expectNoLogFiles(path());
            (apart ? writtenApart : saved) = rows(path());
        }
        EXPECT_EQ(saved.size(), tc.files + tc.chunks);
        EXPECT_EQ(writtenApart, saved);
    }
}

TEST_F(StoreTest, AReaderApartWritesNothingAndItsReadStopsWhenInterrupted)
{
    // A reader on another thread (the search texts' worker) must neither
    // write to the store nor hold up its closing with a long scan.
    auto c = open();
    c->mainContext()->insert(looseFolder(QStringLiteral("Big"), 500));
    save(c->mainContext());
    QString error;
    auto reader = qm::StoreFile::openReader(path(), testTypes(), &error);
    ASSERT_TRUE(reader) << error.toStdString();
    EXPECT_FALSE(reader->query(QStringLiteral("DELETE FROM File"), {}, {}, &error));
    EXPECT_EQ(reader->lastErrorCode() & 0xff, SQLITE_READONLY) << error.toStdString();

    int rows = 0;
    const bool read = reader->query(QStringLiteral("SELECT Z_PK FROM File"), {}, [&](sqlite3_stmt*) {
        if (++rows == 1) std::thread([&] { reader->interrupt(); }).join();
    }, &error);
    EXPECT_FALSE(read);
    EXPECT_EQ(reader->lastErrorCode(), SQLITE_INTERRUPT) << error.toStdString();
    EXPECT_LT(rows, 500);
    // The next statement runs as ever.
    EXPECT_TRUE(reader->query(QStringLiteral("SELECT count(*) FROM File"), {}, {}, &error)) << error.toStdString();
    reader.reset();
    c.reset();
    EXPECT_EQ(open()->mainContext()->fetchCount(qm::FetchDescriptor<File>{}), 500);
}

TEST_F(StoreTest, AWriterApartLeavesTheStoresSchemaAsItIs)
{
    // The writer opens a plain connection: it prepares no tables or indexes
    // (the context did that when it opened the store).
    auto c = open();
    auto* ctx = c->mainContext();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP INDEX \"Chunk_to_one_file\"", nullptr, nullptr, nullptr), SQLITE_OK);
    BackgroundInsert writer(ctx, looseFolder(QStringLiteral("Big"), 20));
    ASSERT_EQ(writer.finish(), BackgroundInsert::Outcome::Stored);
    EXPECT_EQ(storedRows(path(), QStringLiteral("Chunk")), 20);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = 'Chunk_to_one_file'", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Runs in a child process of RowsWrittenApartSurviveAKillWholeOrNotAtAll:
// writes a folder of 2,000 files apart into the store named by
// QM_KILL_TEST_STORE, in one step or (with QM_KILL_TEST_SLICE set) in steps
// of about that many records, says "WRITTEN" with the (last) transaction
// still open, then (when QM_KILL_TEST_FINISH is set) "STORED" after
// finish(), and waits to be killed.
TEST_F(StoreTest, DISABLED_WriteApartUntilKilled)
{
    const QString store = qEnvironmentVariable("QM_KILL_TEST_STORE");
    if (store.isEmpty()) GTEST_SKIP() << "only run by RowsWrittenApartSurviveAKillWholeOrNotAtAll";
    const int slice = qEnvironmentVariableIntValue("QM_KILL_TEST_SLICE");
    BackgroundInsert::setSteps(slice > 0 ? BackgroundInsert::Steps{ 0, size_t(slice), std::chrono::milliseconds(0) }
                                         : BackgroundInsert::Steps{ std::numeric_limits<size_t>::max() });
    QString error;
    auto c = qm::ModelContainer::open(store, testTypes(), &error);
    ASSERT_TRUE(c) << error.toStdString();
    BackgroundInsert writer(c->mainContext(), looseFolder(QStringLiteral("Big"), 2000));
    ASSERT_TRUE(waitWritten(writer));
    std::printf("WRITTEN\n");
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("QM_KILL_TEST_FINISH")) {
        ASSERT_EQ(writer.finish(), BackgroundInsert::Outcome::Stored);
        std::printf("STORED\n");
        std::fflush(stdout);
    }
    QThread::sleep(60);
}

TEST_F(StoreTest, RowsWrittenApartSurviveAKillWholeOrNotAtAll)
{
    const struct {
        const char* name;
        int slice; // records a step, 0: one step
        bool finished;
    } cases[] = {
        { "one step, killed with its transaction open", 0, false },
        { "one step, killed after its commit", 0, true },
        { "in steps, killed with the last one open", 300, false },
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString store = dir.filePath(QStringLiteral("%1-%2.store").arg(tc.slice).arg(tc.finished));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QM_KILL_TEST_STORE"), store);
        if (tc.finished) env.insert(QStringLiteral("QM_KILL_TEST_FINISH"), QStringLiteral("1"));
        if (tc.slice) env.insert(QStringLiteral("QM_KILL_TEST_SLICE"), QString::number(tc.slice));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    { QStringLiteral("--gtest_filter=StoreTest.DISABLED_WriteApartUntilKilled"),
                      QStringLiteral("--gtest_also_run_disabled_tests") });
        ASSERT_TRUE(child.waitForStarted());
        const QByteArray awaited = tc.finished ? "STORED\n" : "WRITTEN\n";
        QByteArray out;
        for (int i = 0; i < 3000 && !out.contains(awaited); ++i) {
            child.waitForReadyRead(10);
            out += child.readAllStandardOutput();
        }
        child.kill(); // SIGKILL
        child.waitForFinished();
        ASSERT_TRUE(out.contains(awaited)) << out.toStdString();

        QString error;
        auto c = qm::ModelContainer::open(store, testTypes(), &error);
        ASSERT_TRUE(c) << error.toStdString();
        const qint64 folders = c->mainContext()->fetchCount<Folder>();
        const qint64 files = c->mainContext()->fetchCount<File>();
        const qint64 chunks = c->mainContext()->fetchCount<Chunk>();
        if (tc.slice) {
            // The steps before the last one, each whole: every file with its chunk.
            EXPECT_EQ(folders, 1);
            EXPECT_GT(files, 0);
            EXPECT_LT(files, 2000);
            EXPECT_EQ(chunks, files);
        } else {
            EXPECT_EQ(folders, tc.finished ? 1 : 0);
            EXPECT_EQ(files, tc.finished ? 2000 : 0);
            EXPECT_EQ(chunks, tc.finished ? 2000 : 0);
        }
    }
}

namespace {

// Every row of e's table as SQL holds it (the type of each cell with its
// value, so that NULL, '' and 0 stay apart), its key left out and its to-one
// columns given as the id of the row they name, in the order of the rows'
// ids: the rows of two stores compare whatever keys they were given.
QStringList storedRows(const QString& storePath, const qm::EntityDescription& e)
{
    QStringList cells;
    for (const qm::PropertyDescription& p : e.properties) {
        if (p.kind == qm::Kind::ToMany) continue;
        const QString column = QStringLiteral("t.") + qm::StoreFile::quoted(p.name);
        cells << (p.kind == qm::Kind::ToOne
                      ? QStringLiteral("CASE WHEN %2 IS NULL THEN NULL ELSE coalesce((SELECT id FROM %1 WHERE Z_PK = %2), "
                                       "'no such row') END")
                            .arg(qm::StoreFile::quoted(p.target->name), column)
                      : column);
    }
    const QByteArray sql = QStringLiteral("SELECT %1 FROM %2 t ORDER BY t.id")
                               .arg(cells.join(QStringLiteral(", ")), qm::StoreFile::quoted(e.name))
                               .toUtf8();
    QStringList rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
        rows << QStringLiteral("cannot read: %1").arg(QString::fromUtf8(sqlite3_errmsg(db)));
    } else {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const QByteArray bytes(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
                row << QStringLiteral("%1 %2").arg(sqlite3_column_type(st, i)).arg(QString::fromLatin1(bytes.toHex()));
            }
            rows << row.join(QLatin1Char('|'));
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// A record of type T in to with every attribute of from, to-one ends aside.
template <class T> void copyAttributes(qm::ModelContext* to, const QList<T*>& from, QHash<qm::Record*, qm::Record*>& made)
{
    for (T* r : from) {
        auto* copy = new T;
        for (const qm::PropertyDescription& p : T::entity().properties)
            if (!p.isRelationship()) copy->setValue(p.index, r->value(p.index));
        to->insert(copy);
        made.insert(r, copy);
    }
}

} // namespace

// A save writes a changed record's columns that differ from those stored, and
// no other: the rows it leaves are those that writing every column of every
// record, new, would leave (the same values, NULLs and relations), after
// edits of every kind, equal writes among them.
TEST_F(StoreTest, ChangedRowsReadBackAsIfWrittenWhole)
{
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    {
        auto c = open();
        auto* ctx = c->mainContext();
        QList<Folder*> folders;
        for (const char* name : { "one", "two", "three" }) {
            folders << new Folder;
            folders.last()->setName(QString::fromLatin1(name));
            ctx->insert(folders.last());
        }
        for (int i = 0; i < 6; ++i) {
            auto* f = new File;
            f->setTitle(QStringLiteral("file %1").arg(i));
            f->setNote(i % 2 ? std::optional<QString>(QStringLiteral("note %1").arg(i)) : std::nullopt);
            f->setSize(i);
            f->setScore(i * 0.5);
            f->setCreatedAt(created);
            f->setTags({ QStringLiteral("a"), QStringLiteral("b") });
            f->setFolder(folders[i % 2]);
            for (int k = 0; k < 2; ++k) {
                auto* chunk = new Chunk;
                chunk->setOrder(k);
                chunk->setFile(f);
            }
        }
        for (int i = 0; i < 2; ++i) {
            auto* label = new Label;
            label->setText(QStringLiteral("label %1").arg(i));
            label->setFolder(folders[2]);
        }
        save(ctx);
    }
    const QString changedStore = path();
    const QString wholeStore = dir.filePath(QStringLiteral("Whole.store"));
    {
        auto c = open();
        auto* ctx = c->mainContext();
        QList<File*> files = ctx->fetch<File>({ {}, { qm::SortDescriptor<File>::by(File::titleKey) } });
        QList<Folder*> folders = ctx->fetch<Folder>({ {}, { qm::SortDescriptor<Folder>::by(Folder::nameKey) } }); // one, three, two
        ASSERT_EQ(files.size(), 6);
        ASSERT_EQ(folders.size(), 3);
        // Written with the values they hold, or changed and changed back.
        files[0]->setTitle(files[0]->title());
        files[0]->setSize(files[0]->size());
        files[0]->setTags({ QStringLiteral("a"), QStringLiteral("b") });
        files[0]->setFolder(files[0]->folder());
        files[1]->setNote(QStringLiteral("for a while"));
        files[1]->setNote(QStringLiteral("note 1"));
        // Values to none and none to values, of every kind.
        files[1]->setNote(std::nullopt);
        files[2]->setNote(QString());
        files[2]->setRank(3);
        files[2]->setWeight(2.5);
        files[2]->setConfidence(0.25f);
        files[2]->setSeenAt(created.addDays(1));
        files[2]->setSourceID(QUuid::createUuid());
        files[2]->setBlob(QByteArray("\0\1\2", 3));
        files[2]->setFlagged(true);
        files[2]->setTags({});
        files[2]->setScore(-1.5);
        // Its unique value, and its folder.
        files[3]->setId(QUuid::createUuid());
        files[3]->setFolder(folders[2]);
        files[4]->setFolder(nullptr);
        // A chunk moved through the other end's list, a file deleted with its chunks.
        files[0]->appendRelated(File::P_chunks, files[1]->chunks().first());
        ctx->remove(files[5]);
        // A folder deleted: its labels keep no folder.
        ctx->remove(folders[1]);
        auto* added = new File;
        added->setTitle(QStringLiteral("added"));
        added->setFolder(folders[0]);
        ctx->insert(added);
        save(ctx);

        // The records as the context holds them, each written whole as a new
        // row into a store of its own.
        QString error;
        auto whole = qm::ModelContainer::open(wholeStore, testTypes(), &error);
        ASSERT_TRUE(whole) << error.toStdString();
        QHash<qm::Record*, qm::Record*> made;
        copyAttributes(whole->mainContext(), ctx->fetch<Folder>(), made);
        copyAttributes(whole->mainContext(), ctx->fetch<File>(), made);
        copyAttributes(whole->mainContext(), ctx->fetch<Chunk>(), made);
        copyAttributes(whole->mainContext(), ctx->fetch<Label>(), made);
        for (auto [original, copy] : made.asKeyValueRange())
            for (const qm::PropertyDescription& p : original->entityDescription().properties)
                if (p.kind == qm::Kind::ToOne) copy->setRelatedRecord(p.index, made.value(original->relatedRecord(p.index)));
        save(whole->mainContext());
    }
    for (const qm::EntityDescription* e : testTypes()) {
        SCOPED_TRACE(e->name.toStdString());
        const QStringList changed = storedRows(changedStore, *e);
        EXPECT_FALSE(changed.isEmpty());
        EXPECT_EQ(changed, storedRows(wholeStore, *e));
    }
    expectNoLogFiles(wholeStore);
}

// What another connection stored in a row after the context read it stays
// when the context saves a change to other columns of that row, or writes
// the values it read.
TEST_F(StoreTest, ASaveLeavesTheColumnsItDidNotChange)
{
    {
        auto c = open();
        auto* f = new File;
        f->setTitle(QStringLiteral("mine"));
        f->setSize(1);
        c->mainContext()->insert(f);
        save(c->mainContext());
    }
    struct Case {
        const char* name;
        std::function<void(File*)> edit;
        QString title;
        int size;
    };
    const Case cases[] = {
        { "another column changed", [](File* f) { f->setSize(2); }, QStringLiteral("theirs"), 2 },
        { "the read values written", [](File* f) { f->setTitle(f->title()); }, QStringLiteral("theirs"), 1 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = open();
        auto* ctx = c->mainContext();
        File* file = ctx->fetch<File>().first();
        (void)file->title(); // its values read
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE File SET title = 'theirs', size = 1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        k.edit(file);
        save(ctx);
        c.reset();
        c = open();
        file = c->mainContext()->fetch<File>().first();
        EXPECT_EQ(file->title(), k.title);
        EXPECT_EQ(file->size(), k.size);
    }
}
