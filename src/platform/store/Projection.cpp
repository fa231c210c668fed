/*
 * Reads projected properties alike from a current SQLite row, a record in memory or an array of
 * values, and stores copied rows and aggregate figures. One of the from... calls must choose the
 * source first; accessors then read the statement's cell directly or go through memoryValue(). The
 * row only borrows its source, so that must outlive the reads, whereas ProjectedRows keeps values
 * of its own.
 */
#include "platform/store/Projection.h"

#include "platform/store/Record.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreQuery.h"

#include <sqlite3.h>

namespace qm {

// Statement rows hold the key in column 0 and the properties from column 1.

void ProjectedRow::fromStatement(sqlite3_stmt* st, qint64 key)
{
    // utf8_ can stay as it is: statement rows bypass it, and both other sources clear it.
    source_ = Source::Statement;
    statement_ = st;
    key_ = key;
}

void ProjectedRow::fromRecord(const Record* r)
{
    source_ = Source::Record;
    record_ = r;
    key_ = r->persistentID();
    // Drops the previous row's texts, which utf8() would otherwise return for this record.
    utf8_.clear();
}

void ProjectedRow::fromValues(qint64 key, const QVariant* values)
{
    source_ = Source::Values;
    values_ = values;
    key_ = key;
    utf8_.clear();
}

int ProjectedRow::kindOf(int i) const { return int(entity_->properties[size_t((*properties_)[size_t(i)])].kind); }

QVariant ProjectedRow::memoryValue(int i) const
{
    if (source_ == Source::Values) return values_[i];
    return PredicateEvaluator::value(*record_, entity_->properties[size_t((*properties_)[size_t(i)])]);
}

bool ProjectedRow::isNil(int i) const
{
    if (source_ == Source::Statement) return sqlite3_column_type(statement_, i + 1) == SQLITE_NULL;
    return !memoryValue(i).isValid();
}

QVariant ProjectedRow::value(int i) const
{
    if (source_ == Source::Statement) return StoreFile::readCell(Kind(kindOf(i)), statement_, i + 1);
    return memoryValue(i);
}

QString ProjectedRow::text(int i) const
{
    if (source_ == Source::Statement) {
        const QByteArrayView v = utf8(i);
        return QString::fromUtf8(v);
    }
    return memoryValue(i).toString();
}

std::optional<QString> ProjectedRow::optionalText(int i) const
{
    if (isNil(i)) return std::nullopt;
    return text(i);
}

QByteArrayView ProjectedRow::utf8(int i) const
{
    if (source_ == Source::Statement) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, i + 1));
        // The length is asked for after the text, so it counts the bytes of the UTF-8 form.
        return bytes ? QByteArrayView(bytes, sqlite3_column_bytes(statement_, i + 1)) : QByteArrayView();
    }
    if (utf8_.size() < size_t(columnCount())) utf8_.resize(size_t(columnCount()));
    std::optional<QByteArray>& held = utf8_[size_t(i)];
    // An empty optional means not converted yet, so repeated calls share one array and earlier
    // views stay valid.
    if (!held) held = memoryValue(i).toString().toUtf8();
    return QByteArrayView(*held);
}

qint64 ProjectedRow::integer(int i) const
{
    if (source_ == Source::Statement) return sqlite3_column_int64(statement_, i + 1);
    const QVariant v = memoryValue(i);
    // Matches the milliseconds a statement cell holds; toLongLong() would not convert a date.
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toMSecsSinceEpoch();
    return v.toLongLong();
}

std::optional<double> ProjectedRow::real(int i) const
{
    // Tested first because SQLite reads NULL as 0.0.
    if (isNil(i)) return std::nullopt;
    if (source_ == Source::Statement) return sqlite3_column_double(statement_, i + 1);
    return memoryValue(i).toDouble();
}

bool ProjectedRow::boolean(int i) const { return integer(i) != 0; }

std::optional<QDateTime> ProjectedRow::date(int i) const
{
    if (isNil(i)) return std::nullopt;
    if (source_ == Source::Statement) return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement_, i + 1), Qt::UTC);
    return memoryValue(i).toDateTime();
}

qint64 ProjectedRow::relatedKey(int i) const { return integer(i); }

bool ProjectedRow::isEmptyList(int i) const
{
    if (source_ == Source::Statement) return isNil(i) || utf8(i) == QByteArrayView("[]");
    return memoryValue(i).toStringList().isEmpty();
}

void ProjectedRows::append(const ProjectedRow& row)
{
    keys_.push_back(row.key());
    // Cells lie row after row: with 3 columns, row 2 column 1 is cell 7. setColumnCount() must
    // therefore precede the first append.
    for (int i = 0; i < columns_; ++i) cells_.push_back(row.value(i));
}

std::vector<AggregateResult::Figure>& AggregateResult::groupFigures(qint64 group, size_t specs)
{
    auto it = figures_.find(group);
    // specs sizes new groups only; inserting another group may invalidate references returned
    // earlier.
    if (it == figures_.end()) it = figures_.insert(group, std::vector<Figure>(specs));
    return it.value();
}

const AggregateResult::Figure& AggregateResult::figure(qint64 group, int spec) const
{
    static const Figure none;
    auto it = figures_.constFind(group);
    // An absent group or position out of range yields the shared zero figure, so nothing is
    // inserted by reading.
    if (it == figures_.cend() || spec < 0 || size_t(spec) >= it->size()) return none;
    return (*it)[size_t(spec)];
}

} // namespace qm
