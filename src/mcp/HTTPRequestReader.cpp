/*
 * Gathers request bytes in one buffer until the head ends, then parses the head once and counts
 * the rest against the declared length. append drives each step and checkBody finishes the
 * request; once it is Complete or Failed, append only reports that state, so one reader serves one
 * request.
 */
#include "mcp/HTTPRequestReader.h"

namespace qm {

HTTPRequestReader::State HTTPRequestReader::fail(int status, const char* body)
{
    state_ = State::Failed;
    failureStatus_ = status;
    failureBody_ = QByteArray(body);
    buffer_.clear();
    return state_;
}

HTTPRequestReader::State HTTPRequestReader::append(const QByteArray& bytes)
{
    if (state_ != State::NeedMore) return state_;
    buffer_.append(bytes);

    if (bodyStart_ < 0) {
        const qsizetype end = buffer_.indexOf("\r\n\r\n", scanned_);
        if (end < 0) {
            if (buffer_.size() > maxHead_) return fail(431, "{\"error\":\"Request header too large\"}");
            // The blank line may be split between reads: if the buffer ends in CR LF CR, stepping
            // back three bytes lets the next LF complete the match.
            scanned_ = qMax<qsizetype>(0, buffer_.size() - 3);
            return state_;
        }
        // A long head can arrive together with its end, and then skips the size test above.
        if (end > maxHead_) return fail(431, "{\"error\":\"Request header too large\"}");
        if (!isValidUtf8(buffer_.constData(), end)) return fail(400, "{\"error\":\"Invalid UTF-8\"}");
        request_ = HTTPRequest::parseHead(QString::fromUtf8(buffer_.constData(), end));
        bodyStart_ = end + 4;
        if (auto value = request_.header(QStringLiteral("content-length")))
            declaredLength_ = HTTPRequest::parseContentLength(*value);
        if (declaredLength_ && *declaredLength_ > maxBody_) return fail(413, "{\"error\":\"Request body too large\"}");
    }
    return checkBody();
}

HTTPRequestReader::State HTTPRequestReader::checkBody()
{
    const qint64 received = buffer_.size() - bodyStart_;
    if (received > maxBody_) return fail(413, "{\"error\":\"Request body too large\"}");
    if (declaredLength_ && *declaredLength_ > received) return state_;
    QByteArray body = buffer_.mid(bodyStart_);
    buffer_.clear();
    if (!isValidUtf8(body)) return fail(400, "{\"error\":\"Invalid UTF-8 in body\"}");
    request_.body = std::move(body);
    state_ = State::Complete;
    return state_;
}

} // namespace qm
