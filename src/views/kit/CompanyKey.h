// The one key by which contacts and opportunities are grouped into companies
// and matched to them: the company text trimmed of white space, tabs and line
// breaks at both ends, lower-cased without regard to the user's locale and
// brought into canonical composed form, so that texts that differ only in
// letter case, surrounding blanks or the encoding of an accent give one key.
// The company list and detail, the opportunities and owners of a company and
// the list pane's company count all use it, so their figures agree.
#pragma once

#include <QString>
#include <QStringView>

namespace qm {

// The key of a company text; empty for an empty or blank text.
QString companyKeyOf(QStringView company);

// Whether two company texts name the same company (equal keys).
bool sameCompany(QStringView a, QStringView b);

// The key's folding without its trim (lower-cased, canonical composed form),
// for searching inside company and member names: a query and a name that
// differ only in letter case or the encoding of an accent still match.
QString companySearchForm(QStringView text);

} // namespace qm
