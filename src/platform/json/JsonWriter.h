// Writes compact JSON text straight into a buffer, value by value, in a
// placement (on its own, or as the content of a string of an enclosing JSON
// text): for rows that are written as they are read, without building a
// value first. The writer puts in the commas and colons; the caller opens and
// closes arrays and objects in order and gives each object's members in
// ascending order of their keys, the order every writer of this layer uses.
// Keys are plain ASCII names that need no escape.
#pragma once

#include "platform/json/JsonText.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QStringView>

#include <optional>

namespace qm {

class JsonWriter {
public:
    JsonWriter(QByteArray& out, JsonText::Placement placement) : out_(out), placement_(placement) {}

    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void beginObject() { open('{'); }
    void endObject() { close('}'); }

    void key(QLatin1StringView name)
    {
        comma();
        JsonText::appendQuote(out_, placement_);
        out_.append(name.data(), name.size());
        JsonText::appendQuote(out_, placement_);
        out_.append(':');
    }

    void string(QStringView text)
    {
        comma();
        JsonText::appendString(out_, text, placement_);
        valueWritten();
    }
    void integer(qint64 value)
    {
        comma();
        JsonText::appendInteger(out_, value);
        valueWritten();
    }
    void boolean(bool value)
    {
        comma();
        value ? out_.append("true", 4) : out_.append("false", 5);
        valueWritten();
    }

    void member(QLatin1StringView name, QStringView text)
    {
        key(name);
        string(text);
    }
    void member(QLatin1StringView name, qint64 value)
    {
        key(name);
        integer(value);
    }
    void member(QLatin1StringView name, bool value)
    {
        key(name);
        boolean(value);
    }
    // Members whose value may be absent: left out then.
    void memberIfSet(QLatin1StringView name, const std::optional<QString>& text)
    {
        if (text) member(name, QStringView(*text));
    }
    void memberIfSet(QLatin1StringView name, const std::optional<qint64>& value)
    {
        if (value) member(name, *value);
    }
    // Left out when absent or empty.
    void memberIfNotEmpty(QLatin1StringView name, const std::optional<QString>& text)
    {
        if (text && !text->isEmpty()) member(name, QStringView(*text));
    }

private:
    // A comma before every element and member but the first of its container.
    void comma()
    {
        if (needsComma_) out_.append(',');
        needsComma_ = false;
    }
    void open(char bracket)
    {
        comma();
        out_.append(bracket);
    }
    void close(char bracket)
    {
        out_.append(bracket);
        valueWritten();
    }
    void valueWritten() { needsComma_ = true; }

    QByteArray& out_;
    JsonText::Placement placement_;
    bool needsComma_ = false;
};

} // namespace qm
