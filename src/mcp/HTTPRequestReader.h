// Collects the bytes of one HTTP request over any number of reads: waits
// until the head is complete and the whole declared body has arrived, checks
// UTF-8 on the whole head and the whole body, and bounds the sizes.
#pragma once

#include "mcp/HTTPRequest.h"

#include <QByteArray>

namespace qm {

class HTTPRequestReader {
public:
    static constexpr qint64 defaultMaxBodyBytes = 4 * 1024 * 1024;
    static constexpr qint64 defaultMaxHeadBytes = 64 * 1024;

    enum class State { NeedMore, Complete, Failed };

    explicit HTTPRequestReader(qint64 maxBodyBytes = defaultMaxBodyBytes, qint64 maxHeadBytes = defaultMaxHeadBytes)
        : maxBody_(maxBodyBytes), maxHead_(maxHeadBytes) {}

    // Adds received bytes; once Complete or Failed, further bytes are ignored.
    State append(const QByteArray& bytes);
    State state() const { return state_; }

    // Valid when Complete. A body longer than the declared length is kept
    // whole; without a usable "content-length" the body is what had arrived
    // with the end of the head.
    const HTTPRequest& request() const { return request_; }

    // Valid when Failed: the status and JSON body to answer with.
    int failureStatus() const { return failureStatus_; }
    QByteArray failureBody() const { return failureBody_; }

private:
    State fail(int status, const char* body);
    State checkBody();

    qint64 maxBody_;
    qint64 maxHead_;
    QByteArray buffer_;
    qsizetype scanned_ = 0;      // where the search for the end of the head resumes
    qsizetype bodyStart_ = -1;   // set once the head is complete
    std::optional<qint64> declaredLength_;
    HTTPRequest request_;
    State state_ = State::NeedMore;
    int failureStatus_ = 0;
    QByteArray failureBody_;
};

} // namespace qm
