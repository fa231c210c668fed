#include "platform/ReservedFile.h"

#include "platform/LogCategories.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// A slot: the magic, the sequence number (u64), the slot's size in bytes
// (u64), the record's length (u32), four zero bytes, the SHA-256 of those 32
// bytes and of the record, then the record.
constexpr char magic[8] = { 'Q', 'M', 'S', 'L', 'O', 'T', '2', '\n' };
constexpr qint64 checksumAt = 32;
// The slot of earlier versions: the magic, the sequence number (u64), the
// record's length (u32), four zero bytes, the SHA-256 of the sequence number,
// the length and the record, then the record; 56 bytes before it.
constexpr char earlierMagic[8] = { 'Q', 'M', 'S', 'L', 'O', 'T', '1', '\n' };
constexpr qint64 earlierChecksumAt = 24;
constexpr qint64 earlierHeaderBytes = 56;

QByteArray sha256(QByteArrayView head, QByteArrayView record)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(head);
    hash.addData(record);
    return hash.result();
}

QByteArray slotOf(const QByteArray& record, quint64 sequence, qint64 slotBytes)
{
    QByteArray slot(ReservedFile::headerBytes, '\0');
    std::memcpy(slot.data(), magic, sizeof magic);
    qToLittleEndian<quint64>(sequence, slot.data() + 8);
    qToLittleEndian<quint64>(quint64(slotBytes), slot.data() + 16);
    qToLittleEndian<quint32>(quint32(record.size()), slot.data() + 24);
    const QByteArray sum = sha256(QByteArrayView(slot).first(checksumAt), record);
    std::memcpy(slot.data() + checksumAt, sum.constData(), size_t(sum.size()));
    return slot + record;
}

bool hasMagic(const QByteArray& bytes, qint64 at, const char (&m)[8])
{
    return at >= 0 && at + qint64(sizeof m) <= bytes.size() && std::memcmp(bytes.constData() + at, m, sizeof m) == 0;
}

bool hasAnyMagic(const QByteArray& bytes, qint64 at)
{
    return hasMagic(bytes, at, magic) || hasMagic(bytes, at, earlierMagic);
}

bool allZero(const char* bytes, qint64 count)
{
    return std::all_of(bytes, bytes + count, [](char c) { return c == 0; });
}

struct Slot {
    bool whole = false;
    // Not whole, all of its room there and zero: never written.
    bool blank = false;
    bool earlier = false;
    quint64 sequence = 0;
    // The slot's size as its header says (0 in a slot of earlier versions).
    quint64 slotBytes = 0;
    QByteArray record;
};

// The slot at offset at of the file's bytes, at most room bytes long. Every
// bound is checked without adding to a number read from the file.
Slot slotAt(const QByteArray& bytes, qint64 at, qint64 room)
{
    Slot s;
    if (at < 0 || room < 0 || at > bytes.size()) return s;
    const qint64 there = bytes.size() - at;
    const bool earlier = hasMagic(bytes, at, earlierMagic);
    if (!earlier && !hasMagic(bytes, at, magic)) {
        s.blank = room > 0 && room <= there && allZero(bytes.constData() + at, room);
        return s;
    }
    const qint64 header = earlier ? earlierHeaderBytes : ReservedFile::headerBytes;
    if (header > there || header > room) return s;
    const char* head = bytes.constData() + at;
    const qint64 length = qFromLittleEndian<quint32>(head + (earlier ? 16 : 24));
    if (length > room - header || length > there - header) return s;
    const QByteArrayView record(head + header, length);
    const QByteArray sum = earlier ? sha256(QByteArrayView(head + 8, earlierChecksumAt - 8), record)
                                   : sha256(QByteArrayView(head, checksumAt), record);
    const qint64 sumAt = earlier ? earlierChecksumAt : checksumAt;
    if (std::memcmp(sum.constData(), head + sumAt, size_t(sum.size())) != 0) return s;
    s.whole = true;
    s.earlier = earlier;
    s.sequence = qFromLittleEndian<quint64>(head + 8);
    s.slotBytes = earlier ? 0 : qFromLittleEndian<quint64>(head + 16);
    s.record = record.toByteArray();
    return s;
}

// Where a second slot starts that reads whole and says it starts there (its
// slot's size is its offset), 0 when none does: looked for at each magic
// past the first byte, its length checked before its checksum.
qint64 secondSlotIn(const QByteArray& bytes)
{
    const QByteArrayView magicView(magic, sizeof magic);
    const qint64 size = bytes.size();
    for (qint64 at = bytes.indexOf(magicView, 1); at > 0; at = bytes.indexOf(magicView, at + 1)) {
        if (size - at < ReservedFile::headerBytes) break;
        const char* head = bytes.constData() + at;
        const qint64 room = std::min(at, size - at);
        if (qFromLittleEndian<quint64>(head + 16) != quint64(at)
            || qint64(qFromLittleEndian<quint32>(head + 24)) > room - ReservedFile::headerBytes)
            continue;
        if (const Slot s = slotAt(bytes, at, at); s.whole) return at;
    }
    return 0;
}

// What a file's bytes hold: its slots when it is in the layout.
struct Layout {
    // The file starts with a slot, or has one at its middle, or a second
    // slot that reads whole where it says it starts: it is meant to be in
    // the layout (and is damaged when a slot of it is not whole).
    bool slotted = false;
    // The bytes of each slot (0 when the file is damaged).
    qint64 slotBytes = 0;
    // Its slots; in a file cut short or grown, the slots that read whole
    // where its slot size puts them.
    Slot slots[2];
    // Why a file meant to be in the layout is not whole (empty when it is).
    QString damage;
    // The newest whole slot's index, -1 when none is.
    int newest() const
    {
        int n = -1;
        for (int i = 0; i < 2; ++i)
            if (slots[i].whole && (n < 0 || slots[i].sequence > slots[n].sequence)) n = i;
        return n;
    }
};

Layout layoutOf(const QByteArray& bytes)
{
    Layout l;
    const qint64 size = bytes.size();
    const qint64 half = size / 2;
    // Where a second slot that reads whole starts, once it was looked for.
    std::optional<qint64> found;
    if (!hasAnyMagic(bytes, 0) && (size % 2 != 0 || !hasAnyMagic(bytes, half))) {
        // No magic where the slots of a whole file start: in the layout
        // still when its second slot is found (the file cut or grown, and
        // its first slot torn in its magic).
        found = secondSlotIn(bytes);
        if (*found == 0) return l;
    }
    l.slotted = true;
    // The size of each slot as a whole slot says it: half the file when
    // the first or the second (at the middle) says so; else as the second
    // says it where it says it starts (a file cut or grown by any amount),
    // or as the first says it; else half the file.
    quint64 first = 0;
    quint64 second = 0;
    if (const Slot s = slotAt(bytes, 0, size); s.whole) first = s.slotBytes;
    for (const qint64 at : { half, size - half }) {
        const Slot s = at > 0 && second == 0 ? slotAt(bytes, at, size - at) : Slot{};
        if (s.whole && s.slotBytes == quint64(at)) second = quint64(at);
    }
    // Neither where two slots of the file's size would put them: the second
    // is looked for wherever it starts (a file cut or grown by any amount).
    if (second == 0 && !(size % 2 == 0 && first == quint64(half))) second = quint64(found ? *found : secondSlotIn(bytes));
    // Compared without multiplying: a header may say any size at all.
    const bool fits = size % 2 == 0 && (first == quint64(half) || second == quint64(half) || (first == 0 && second == 0));
    // The second slot found whole where it says it starts proves the size;
    // a first that says another is not whole for it (below).
    const quint64 stated = fits ? 0 : (second != 0 ? second : first);
    const qint64 each = stated == 0 ? half : qint64(std::min(stated, quint64(size)));
    l.slots[0] = slotAt(bytes, 0, each);
    l.slots[1] = slotAt(bytes, each, each);
    for (Slot& s : l.slots)
        if (s.whole && s.slotBytes != 0 && s.slotBytes != quint64(each)) s = Slot{};
    if (!fits) {
        l.damage = stated != 0 ? QStringLiteral("the file holds %1 bytes where each of its two slots takes %2: it was cut "
                                                "short or added to")
                                     .arg(size)
                                     .arg(stated)
                               : QStringLiteral("the file holds %1 bytes, which are not two slots of the same size: it was "
                                                "cut short or added to")
                                     .arg(size);
        return l;
    }
    const char* const names[2] = { "first", "second" };
    for (int i = 0; i < 2 && l.damage.isEmpty(); ++i) {
        const Slot& s = l.slots[i];
        // Blank only where nothing was written yet: the second slot of a
        // file made anew (its first numbered 1), or of an earlier version's.
        const bool unwritten = s.blank && i == 1 && l.slots[0].whole && (l.slots[0].earlier || l.slots[0].sequence == 1);
        if (s.whole || unwritten) continue;
        l.damage = s.blank ? QStringLiteral("the %1 of its two copies is blank where a copy was written: the record may "
                                            "lack what it held")
                                 .arg(QLatin1String(names[i]))
                           : QStringLiteral("the %1 of its two copies does not read whole: the record may lack what it "
                                            "held")
                                 .arg(QLatin1String(names[i]));
    }
    if (l.newest() < 0) l.damage = QStringLiteral("neither of its two copies is whole");
    if (l.damage.isEmpty()) l.slotBytes = each;
    return l;
}

QString systemText(int error) { return qt_error_string(error); }

bool fail(QString* error, const QString& text)
{
    if (error) *error = text;
    return false;
}

// An open file's bytes, read whole when it is a plain file of at most
// maximum bytes: never a buffer sized by a larger file.
struct FileBytes {
    QByteArray bytes;
    // The file's size as the system says it.
    qint64 size = 0;
    // Larger than the maximum: not read.
    bool tooLarge = false;
};

// False with error when it cannot be read, or is no plain file (a FIFO,
// a device, a folder): no answer.
bool readAll(int fd, qint64 maximum, FileBytes* file, QString* error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(error, systemText(errno));
    if (!S_ISREG(st.st_mode))
        return fail(error, S_ISDIR(st.st_mode) ? systemText(EISDIR) : QStringLiteral("it is no plain file"));
    file->size = qint64(st.st_size);
    file->tooLarge = file->size > maximum;
    if (file->tooLarge) return true;
    QByteArray& bytes = file->bytes;
    bytes.resize(qsizetype(file->size));
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(error, systemText(errno));
        if (n == 0) break;
        done += n;
    }
    bytes.resize(qsizetype(done));
    return true;
}

QString tooLargeText(qint64 size, qint64 maximum)
{
    return QStringLiteral("the file holds %1 bytes, more than the %2 it may hold").arg(size).arg(maximum);
}

bool writeAllAt(int fd, const QByteArray& bytes, qint64 at, QString* error)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(error, systemText(errno));
        done += n;
    }
    if (::fdatasync(fd) != 0) return fail(error, systemText(errno));
    return true;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

ReservedFile::ReservedFile(QString path, qint64 minimumSlotBytes, qint64 maximumFileBytes)
    : path_(std::move(path)),
      minimumSlotBytes_(std::max(minimumSlotBytes, headerBytes * 2)),
      maximumFileBytes_(std::max(maximumFileBytes, minimumSlotBytes_ * 2))
{
}

std::optional<ReservedFile::Content> ReservedFile::read(QString* error) const
{
    const Fd fd(::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        const int why = errno;
        if (why != ENOENT) {
            fail(error, systemText(why));
            return std::nullopt;
        }
        // No file is no record, but no folder (a drive not mounted, a link
        // that leads to it) says nothing of what the file holds.
        QString end = path_;
        for (int hops = 0; hops < 40 && QFileInfo(end).isSymLink(); ++hops) end = QFileInfo(end).symLinkTarget();
        const QString folder = QFileInfo(end).absolutePath();
        struct stat st {};
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            fail(error, QStringLiteral("its folder %1 is not there").arg(folder));
        return std::nullopt;
    }
    FileBytes file;
    if (!readAll(fd.get(), maximumFileBytes_, &file, error)) return std::nullopt;
    Content content;
    if (file.tooLarge) {
        content.damage = tooLargeText(file.size, maximumFileBytes_);
        return content;
    }
    if (file.bytes.isEmpty()) {
        content.damage = QStringLiteral("the file is empty");
        return content;
    }
    const Layout layout = layoutOf(file.bytes);
    if (!layout.slotted) {
        content.record = file.bytes;
        content.whole = true;
        return content;
    }
    const int newest = layout.newest();
    if (!layout.damage.isEmpty()) {
        content.damage = layout.damage;
        if (newest >= 0) {
            content.wholeCopy = layout.slots[newest].record;
            content.hasWholeCopy = true;
        }
        return content;
    }
    content.record = layout.slots[newest].record;
    content.slotBytes = layout.slotBytes;
    return content;
}

qint64 ReservedFile::slotBytes() const
{
    const Fd fd(::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    FileBytes file;
    if (fd.get() < 0 || !readAll(fd.get(), maximumFileBytes_, &file, nullptr) || file.tooLarge) return 0;
    const Layout layout = layoutOf(file.bytes);
    return layout.slotted && layout.damage.isEmpty() ? layout.slotBytes : 0;
}

bool ReservedFile::write(const QByteArray& record, QString* error)
{
    const QByteArray name = QFile::encodeName(path_);
    {
        const Fd fd(::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (fd.get() < 0) {
            if (errno != ENOENT) return fail(error, systemText(errno));
            return writeAnew(record, error);
        }
        FileBytes file;
        if (!readAll(fd.get(), maximumFileBytes_, &file, error)) return false;
        if (file.tooLarge) return writeAnew(record, error);
        const Layout layout = layoutOf(file.bytes);
        // Never into a damaged file: a write torn there could leave a copy
        // older than the one before it as the only whole one.
        if (!layout.slotted || !layout.damage.isEmpty() || headerBytes + record.size() > layout.slotBytes)
            return writeAnew(record, error);
        // Into the slot that does not hold the newest record: torn, it
        // leaves that one whole.
        const int newest = layout.newest();
        const qint64 slot = layout.slotBytes;
        const qint64 target = newest == 0 ? slot : 0;
        const quint64 sequence = layout.slots[newest].sequence;
        if (sequence == std::numeric_limits<quint64>::max()) {
            // Numbered from 1 again: first where the older record was (the
            // newest still wins), then where the newest was (2 wins).
            if (!writeAllAt(fd.get(), slotOf(record, 1, slot), target, error)) return false;
            if (!writeAllAt(fd.get(), slotOf(record, 2, slot), newest * slot, error)) return false;
        } else if (!writeAllAt(fd.get(), slotOf(record, sequence + 1, slot), target, error)) {
            return false;
        }
        if (((headerBytes + record.size()) * 2 <= slot && slot >= minimumSlotBytes_) || slotFor(record.size()) <= slot)
            return true;
    }
    // More than half the room is used (or the file has less room than it is
    // to have): grown ahead now, while it still fits.
    QString why;
    if (!writeAnew(record, &why))
        qCWarning(lcData, "Could not make more room for %s ahead of need: %s", qUtf8Printable(path_), qUtf8Printable(why));
    return true;
}

qint64 ReservedFile::slotFor(qint64 recordBytes) const
{
    const qint64 most = maximumFileBytes_ / 2;
    if (recordBytes > most - headerBytes) return 0;
    qint64 slot = minimumSlotBytes_;
    while (slot < (headerBytes + recordBytes) * 2 && slot < most) slot *= 2;
    return std::min(slot, most);
}

bool ReservedFile::writeAnew(const QByteArray& record, QString* error)
{
    const qint64 slot = slotFor(record.size());
    if (slot == 0)
        return fail(error, QStringLiteral("a record of %1 bytes needs more room than the %2 bytes the file may take")
                               .arg(record.size())
                               .arg(maximumFileBytes_));
    const QByteArray name = QFile::encodeName(path_);
    // One name beside it, written over by the next try when a run ended
    // before putting it in place.
    const QByteArray tmpName = name + ".new";
    const Fd fd(::open(tmpName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return fail(error, systemText(errno));
    auto dropped = [&](int code) {
        ::unlink(tmpName.constData());
        return fail(error, systemText(code));
    };
    if (const int code = ::posix_fallocate(fd.get(), 0, off_t(slot * 2)); code != 0) return dropped(code);
    QString why;
    if (!writeAllAt(fd.get(), slotOf(record, 1, slot), 0, &why)) {
        ::unlink(tmpName.constData());
        return fail(error, why);
    }
    if (::rename(tmpName.constData(), name.constData()) != 0) return dropped(errno);
    // The new name lasts too.
    const QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath());
    const Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

} // namespace qm
