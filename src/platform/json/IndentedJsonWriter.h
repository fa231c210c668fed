// Writes pretty-printed JSON to a device as it goes, value by value, in the
// exact form of QJsonDocument::Indented: four spaces a level, "key": value,
// an empty array or object opened and closed on two lines, numbers and
// string escapes as Qt writes them, and a newline after the outermost value.
// Nothing is kept but a buffer that is handed to the device once it is full.
// The caller opens and closes arrays and objects in order and gives each
// object's members in ascending order of their keys (QJsonObject's order);
// keys are plain ASCII names that need no escape.
#pragma once

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace qm {

class IndentedJsonWriter {
public:
    explicit IndentedJsonWriter(QIODevice& device);
    ~IndentedJsonWriter();
    IndentedJsonWriter(const IndentedJsonWriter&) = delete;
    IndentedJsonWriter& operator=(const IndentedJsonWriter&) = delete;

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(QLatin1StringView name);

    void string(QStringView text);
    // A text given as UTF-8; bytes that are not UTF-8 are read as
    // QString::fromUtf8 reads them.
    void utf8String(QByteArrayView text);
    // Plain ASCII text that needs no escape (dates, ids, base64).
    void asciiString(QByteArrayView text);
    void integer(qint64 value);
    // A number; null when it is not finite.
    void number(double value);
    void boolean(bool value);
    void null();

    // Hands what is buffered to the device; false once a write has failed.
    bool flush();
    bool failed() const { return failed_; }
    // Called after each buffer handed to the device, with the bytes handed
    // so far (so that the caller can start writing them back to disk).
    void setAfterFlush(std::function<void(qint64 written)> afterFlush) { afterFlush_ = std::move(afterFlush); }

private:
    void open(char bracket);
    void close(char bracket);
    // Puts the separator and indentation before a value in an array.
    void beforeValue();
    // Room for n more bytes at the end of the buffer; the place to write them.
    char* room(qsizetype n);
    void put(const char* bytes, qsizetype n);
    void putIndent(int level);
    void escapedUtf16(QStringView text);
    void escapedUtf8(QByteArrayView text);
    void flushIfFull();

    QIODevice& device_;
    std::unique_ptr<char[]> buffer_;
    qsizetype capacity_ = 0;
    qsizetype used_ = 0;
    qint64 handed_ = 0;
    // The members or items written so far at each open level.
    std::vector<int> counts_;
    bool afterKey_ = false;
    bool failed_ = false;
    std::function<void(qint64)> afterFlush_;
};

} // namespace qm
