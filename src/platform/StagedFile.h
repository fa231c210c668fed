// The bytes of a file written and synced beside its place first, and put in
// place only when its owner says so: until then the folder shows nothing of
// it, and dropping it leaves the folder as it was (nothing of it is left
// behind, even when the run ends meanwhile, where the file system offers
// files without a name; elsewhere a hidden file beside it holds the bytes).
// What stops the write is told with the system's error number (a full disk,
// a read-only folder, an I/O error), so that the owner can tell a condition
// that passes from one that does not.
#pragma once

#include <QByteArray>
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

    // Makes the file's folder (and those above it) when missing, and writes
    // bytes to a file of their own beside path, synced. False when it could
    // not, with nothing of it left.
    bool write(const QByteArray& bytes);
    // Puts the written file in place, over any file already at path.
    bool commit();
    // Drops the written file.
    void discard();

    // The system's error number of the last failure (0 when none).
    int systemError() const { return systemError_; }
    // What failed, in the system's words.
    QString errorString() const;

private:
    bool fail(int error, const char* what);

    QString path_;
    int fd_ = -1;
    QByteArray named_; // the hidden file beside path, when the bytes have a name
    int systemError_ = 0;
    const char* failed_ = "";
};

} // namespace qm
