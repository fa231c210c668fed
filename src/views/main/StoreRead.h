// What a view read of the store: the answer, or that it could not be read
// and SQLite's words for why. A read that failed gives no empty list and no
// zero: the view keeps what it showed, marked as not current, or says the
// figure or list could not be read, and reads again on the context's
// retryReads().
//
//     const StoreRead<QList<Event*>> events = watchedRead(context, [&] { return context->fetch(d); });
//     if (events.failed()) showUnread(events.error()); else show(events.value());
#pragma once

#include "platform/store/ModelContext.h"
#include "views/kit/UnreadText.h"

#include <QString>
#include <type_traits>
#include <utility>

namespace qm {

template <class T> class StoreRead {
public:
    StoreRead(T value) : value_(std::move(value)) {}
    static StoreRead unread(const QString& error)
    {
        StoreRead r{ T{} };
        r.failed_ = true;
        r.error_ = error.isEmpty() ? QStringLiteral("the store could not be read") : error;
        return r;
    }

    bool ok() const { return !failed_; }
    bool failed() const { return failed_; }
    // The answer; only of a read that did not fail.
    const T& value() const
    {
        Q_ASSERT(!failed_);
        return value_;
    }
    const QString& error() const { return error_; }

private:
    T value_;
    bool failed_ = false;
    QString error_;
};

// read() with every read of the context watched (ReadWatch): its answer, or
// unread when any read of the context failed meanwhile, the property reads
// that answer none included.
template <class F> auto watchedRead(const ModelContext* context, F&& read) -> StoreRead<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    const ReadWatch watch(context);
    T value = std::forward<F>(read)();
    if (watch.failed()) return StoreRead<T>::unread(watch.error());
    return StoreRead<T>(std::move(value));
}

} // namespace qm
