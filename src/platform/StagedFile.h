// The bytes of a file written and synced beside its place first, and put in
// place only when its owner says so: until then the folder shows nothing of
// it, and dropping it leaves the folder as it was (nothing of it is left
// behind, even when the run ends meanwhile, where the file system offers
// files without a name; elsewhere a hidden file beside it holds the bytes).
// Every byte given is written, or the write fails: what the system writes
// short is written on from where it stopped, and a write it refuses (a full
// disk, a read-only folder, an I/O error) fails there, told with the
// system's error number, so that the owner can tell a condition that passes
// from one that does not. The file that it replaces keeps its permissions,
// and a link at its place stays a link: the file it leads to is replaced.
//
// writeWhole() is the one call for a file written whole over its older
// version (a journal, a note, an export): the older version stays as it
// was, and nothing is left beside it, unless the new one is written whole.
// Any one thread at a time.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qm {

class StagedFile {
public:
    explicit StagedFile(QString path);
    // Drops what was not put in place.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const QString& path() const { return path_; }

    // Writes bytes as the whole content of the file at path, whose folder
    // is there, and puts it in place synced. False with error (the system's
    // words) when it could not; the file at path then holds what it held.
    static bool writeWhole(const QString& path, QByteArrayView bytes, QString* error = nullptr);

    // Makes the file's folder (and those above it) when missing, and writes
    // bytes to a file of their own beside path, synced. False when it could
    // not, with nothing of it left.
    bool write(QByteArrayView bytes);

    // The same in pieces, for a file written as it is made: begin() starts
    // a file of its own beside path (whose folder is there), and append()
    // adds bytes at its end. False when it could not, with nothing of it
    // left (a later append() then fails too).
    bool begin();
    bool append(QByteArrayView bytes);
    // The written file's descriptor while it is written (-1 otherwise), to
    // hand its pages to the disk ahead of the sync.
    int handle() const { return fd_; }

    // Syncs the written file (when that is not done) and puts it in place,
    // over any file already at path.
    bool commit();
    // Drops the written file.
    void discard();

    // The system's error number of the last failure (0 when none).
    int systemError() const { return systemError_; }
    // What failed, in the system's words.
    QString errorString() const;

private:
    bool sync();
    bool fail(int error, const char* what);

    QString path_;
    // Where the file goes: path, or the file that a link at path leads to.
    QString target_;
    int fd_ = -1;
    QByteArray named_; // the hidden file beside the target, when the bytes have a name
    bool synced_ = false;
    int systemError_ = 0;
    const char* failed_ = "";
};

} // namespace qm
