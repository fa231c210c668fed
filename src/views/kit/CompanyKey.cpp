#include "views/kit/CompanyKey.h"

#include "sync/TextMatching.h"

namespace qm {

// The sync layer matches a contact's opportunities by the same key; keep the
// rule in one place.
QString companyKeyOf(QStringView company) { return companyKey(company); }

bool sameCompany(QStringView a, QStringView b) { return companyKey(a) == companyKey(b); }

QString companySearchForm(QStringView text) { return text.toString().toLower().normalized(QString::NormalizationForm_C); }

} // namespace qm
