#include "platform/ReservedFile.h"

#include "platform/LogCategories.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <limits>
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

struct Slot {
    bool whole = false;
    quint64 sequence = 0;
    // The slot's size as its header says (0 in a slot of earlier versions).
    qint64 slotBytes = 0;
    QByteArray record;
};

// The slot at offset at of the file's bytes, at most room bytes long.
Slot slotAt(const QByteArray& bytes, qint64 at, qint64 room)
{
    Slot s;
    const bool earlier = hasMagic(bytes, at, earlierMagic);
    if (!earlier && !hasMagic(bytes, at, magic)) return s;
    const qint64 header = earlier ? earlierHeaderBytes : ReservedFile::headerBytes;
    if (at + header > bytes.size() || header > room) return s;
    const char* head = bytes.constData() + at;
    const qint64 length = qFromLittleEndian<quint32>(head + (earlier ? 16 : 24));
    if (length > room - header || at + header + length > bytes.size()) return s;
    const QByteArrayView record(head + header, length);
    const QByteArray sum = earlier ? sha256(QByteArrayView(head + 8, earlierChecksumAt - 8), record)
                                   : sha256(QByteArrayView(head, checksumAt), record);
    const qint64 sumAt = earlier ? earlierChecksumAt : checksumAt;
    if (std::memcmp(sum.constData(), head + sumAt, size_t(sum.size())) != 0) return s;
    s.whole = true;
    s.sequence = qFromLittleEndian<quint64>(head + 8);
    s.slotBytes = earlier ? 0 : qint64(qFromLittleEndian<quint64>(head + 16));
    s.record = record.toByteArray();
    return s;
}

// What a file's bytes hold: its slots when it is in the layout.
struct Layout {
    // The file starts with a slot, or has one at its middle: it is meant to
    // be in the layout (and is damaged when no slot of it is whole).
    bool slotted = false;
    qint64 slotBytes = 0;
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
    if (!hasAnyMagic(bytes, 0) && (size % 2 != 0 || !hasAnyMagic(bytes, size / 2))) return l;
    l.slotted = true;
    // A whole first slot says the size of each; otherwise the file's size
    // does, and the second slot must say the same.
    const Slot first = slotAt(bytes, 0, size);
    const bool sized = first.whole && first.slotBytes > 0;
    l.slotBytes = sized ? first.slotBytes : size / 2;
    if (l.slotBytes * 2 != size) {
        l.damage = sized ? QStringLiteral("the file holds %1 bytes where its two slots take %2: it was cut short or "
                                          "added to")
                               .arg(size)
                               .arg(l.slotBytes * 2)
                         : QStringLiteral("the file holds %1 bytes, which are not two slots of the same size: it was cut "
                                          "short or added to")
                               .arg(size);
        return l;
    }
    l.slots[0] = slotAt(bytes, 0, l.slotBytes);
    l.slots[1] = slotAt(bytes, l.slotBytes, l.slotBytes);
    for (Slot& s : l.slots)
        if (s.whole && s.slotBytes != 0 && s.slotBytes != l.slotBytes) s = Slot{};
    if (l.newest() < 0) l.damage = QStringLiteral("neither of its two copies is whole");
    return l;
}

QString systemText(int error) { return qt_error_string(error); }

bool fail(QString* error, const QString& text)
{
    if (error) *error = text;
    return false;
}

// The whole content of the open file.
bool readAll(int fd, QByteArray* bytes, QString* error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(error, systemText(errno));
    bytes->resize(qsizetype(st.st_size));
    qint64 done = 0;
    while (done < bytes->size()) {
        const ssize_t n = ::pread(fd, bytes->data() + done, size_t(bytes->size() - done), off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(error, systemText(errno));
        if (n == 0) break;
        done += n;
    }
    bytes->resize(qsizetype(done));
    return true;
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

ReservedFile::ReservedFile(QString path, qint64 minimumSlotBytes)
    : path_(std::move(path)), minimumSlotBytes_(std::max(minimumSlotBytes, headerBytes * 2))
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
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        fail(error, systemText(errno));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(error, S_ISDIR(st.st_mode) ? systemText(EISDIR) : QStringLiteral("it is no plain file"));
        return std::nullopt;
    }
    QByteArray bytes;
    if (!readAll(fd.get(), &bytes, error)) return std::nullopt;
    Content content;
    if (bytes.isEmpty()) {
        content.damage = QStringLiteral("the file is empty");
        return content;
    }
    const Layout layout = layoutOf(bytes);
    if (!layout.slotted) {
        content.record = bytes;
        content.whole = true;
        return content;
    }
    if (!layout.damage.isEmpty()) {
        content.damage = layout.damage;
        return content;
    }
    content.record = layout.slots[layout.newest()].record;
    content.slotBytes = layout.slotBytes;
    return content;
}

qint64 ReservedFile::slotBytes() const
{
    const Fd fd(::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC));
    QByteArray bytes;
    if (fd.get() < 0 || !readAll(fd.get(), &bytes, nullptr)) return 0;
    const Layout layout = layoutOf(bytes);
    return layout.slotted && layout.damage.isEmpty() ? layout.slotBytes : 0;
}

bool ReservedFile::write(const QByteArray& record, QString* error)
{
    const QByteArray name = QFile::encodeName(path_);
    Layout layout;
    {
        const Fd fd(::open(name.constData(), O_RDWR | O_CLOEXEC));
        if (fd.get() < 0) {
            if (errno != ENOENT) return fail(error, systemText(errno));
            return writeAnew(record, error);
        }
        QByteArray bytes;
        if (!readAll(fd.get(), &bytes, error)) return false;
        layout = layoutOf(bytes);
        const int newest = layout.newest();
        if (!layout.slotted || newest < 0 || headerBytes + record.size() > layout.slotBytes)
            return writeAnew(record, error);
        // Into the slot that does not hold the newest record: torn, it
        // leaves that one whole.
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
        if ((headerBytes + record.size()) * 2 <= slot && slot >= minimumSlotBytes_) return true;
    }
    // More than half the room is used (or the file has less room than it is
    // to have): grown ahead now, while it still fits.
    QString why;
    if (!writeAnew(record, &why))
        qCWarning(lcData, "Could not make more room for %s ahead of need: %s", qUtf8Printable(path_), qUtf8Printable(why));
    return true;
}

bool ReservedFile::writeAnew(const QByteArray& record, QString* error)
{
    qint64 slot = minimumSlotBytes_;
    while (slot < (headerBytes + record.size()) * 2) slot *= 2;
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
