#include "platform/ReservedFile.h"

#include "platform/LogCategories.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// A slot: the magic, the sequence number (u64), the record's length (u32),
// four zero bytes, the SHA-256 of the bytes from the sequence number to the
// record's end (the checksum itself left out), then the record.
constexpr char magic[8] = { 'Q', 'M', 'S', 'L', 'O', 'T', '1', '\n' };
constexpr qint64 checksumAt = 24;

QByteArray checksumOf(const QByteArray& head, const QByteArray& record)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(head).sliced(8, checksumAt - 8));
    hash.addData(record);
    return hash.result();
}

QByteArray slotOf(const QByteArray& record, quint64 sequence)
{
    QByteArray slot(ReservedFile::headerBytes, '\0');
    std::memcpy(slot.data(), magic, sizeof magic);
    qToLittleEndian<quint64>(sequence, slot.data() + 8);
    qToLittleEndian<quint32>(quint32(record.size()), slot.data() + 16);
    const QByteArray sum = checksumOf(slot, record);
    std::memcpy(slot.data() + checksumAt, sum.constData(), size_t(sum.size()));
    return slot + record;
}

bool hasMagic(const QByteArray& bytes, qint64 at)
{
    return at + qint64(sizeof magic) <= bytes.size() && std::memcmp(bytes.constData() + at, magic, sizeof magic) == 0;
}

struct Slot {
    bool whole = false;
    quint64 sequence = 0;
    QByteArray record;
};

// The slot of slotBytes at offset at of the file's bytes.
Slot slotAt(const QByteArray& bytes, qint64 at, qint64 slotBytes)
{
    Slot s;
    if (!hasMagic(bytes, at) || at + ReservedFile::headerBytes > bytes.size()) return s;
    const char* head = bytes.constData() + at;
    const qint64 length = qFromLittleEndian<quint32>(head + 16);
    if (length > slotBytes - ReservedFile::headerBytes || at + ReservedFile::headerBytes + length > bytes.size())
        return s;
    const QByteArray headBytes(head, ReservedFile::headerBytes);
    const QByteArray record = bytes.mid(at + ReservedFile::headerBytes, length);
    if (checksumOf(headBytes, record) != headBytes.mid(checksumAt)) return s;
    s.whole = true;
    s.sequence = qFromLittleEndian<quint64>(head + 8);
    s.record = record;
    return s;
}

// What a file's bytes hold: its slots when it is in the layout.
struct Layout {
    bool slotted = false;
    qint64 slotBytes = 0;
    Slot slots[2];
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
    const qint64 half = bytes.size() / 2;
    if (bytes.size() % 2 != 0 || half < ReservedFile::headerBytes) return l;
    if (!hasMagic(bytes, 0) && !hasMagic(bytes, half)) return l;
    l.slotted = true;
    l.slotBytes = half;
    l.slots[0] = slotAt(bytes, 0, half);
    l.slots[1] = slotAt(bytes, half, half);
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
    const Fd fd(::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT) fail(error, systemText(errno));
        return std::nullopt;
    }
    QByteArray bytes;
    if (!readAll(fd.get(), &bytes, error)) return std::nullopt;
    const Layout layout = layoutOf(bytes);
    if (!layout.slotted) return Content{ bytes, true };
    const int newest = layout.newest();
    if (newest < 0) {
        qCWarning(lcData, "Neither slot of %s holds a whole record", qUtf8Printable(path_));
        return Content{};
    }
    return Content{ layout.slots[newest].record, false };
}

qint64 ReservedFile::slotBytes() const
{
    const Fd fd(::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC));
    QByteArray bytes;
    if (fd.get() < 0 || !readAll(fd.get(), &bytes, nullptr)) return 0;
    const Layout layout = layoutOf(bytes);
    return layout.slotted ? layout.slotBytes : 0;
}

bool ReservedFile::write(const QByteArray& record, QString* error)
{
    const QByteArray name = QFile::encodeName(path_);
    Layout layout;
    {
        const Fd fd(::open(name.constData(), O_RDWR | O_CLOEXEC));
        if (fd.get() < 0) {
            if (errno != ENOENT) return fail(error, systemText(errno));
            return writeAnew(record, 1, error);
        }
        QByteArray bytes;
        if (!readAll(fd.get(), &bytes, error)) return false;
        layout = layoutOf(bytes);
        if (!layout.slotted) return writeAnew(record, 1, error);
        const int newest = layout.newest();
        const quint64 sequence = newest < 0 ? 1 : layout.slots[newest].sequence + 1;
        if (headerBytes + record.size() > layout.slotBytes) return writeAnew(record, sequence, error);
        // Into the slot that does not hold the newest record: torn, it
        // leaves that one whole.
        const int target = newest == 0 ? 1 : 0;
        if (!writeAllAt(fd.get(), slotOf(record, sequence), target * layout.slotBytes, error)) return false;
        if ((headerBytes + record.size()) * 2 <= layout.slotBytes) return true;
    }
    // More than half the room is used: grown ahead now, while it still fits.
    QString why;
    if (!writeAnew(record, 1, &why))
        qCWarning(lcData, "Could not make more room for %s ahead of need: %s", qUtf8Printable(path_), qUtf8Printable(why));
    return true;
}

bool ReservedFile::writeAnew(const QByteArray& record, quint64 sequence, QString* error)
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
    if (!writeAllAt(fd.get(), slotOf(record, sequence), 0, &why)) {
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
