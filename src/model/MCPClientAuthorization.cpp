/*
 * Stores a client's permission as text and derives from it, together with the revocation date,
 * whether the client is active. The setter writes through the raw-text table, while the getter
 * tests for one text only.
 */
#include "model/MCPClientAuthorization.h"

#include "model/RawEnumTable.h"

#include <QCoreApplication>

namespace qm {

QM_RECORD_DEFINE(MCPClientAuthorization, QM_MCP_CLIENT_AUTHORIZATION_PROPERTIES)

namespace {

using Permission = MCPClientAuthorization::Permission;

// The text "denied" also stands as a literal in permissionValue, so the two must change together.
const std::pair<Permission, const char*> permissionTable[] = {
    { Permission::readOnly, "readOnly" },
    { Permission::denied, "denied" },
};

} // namespace

MCPClientAuthorization::MCPClientAuthorization(const QString& clientName, Permission permission)
    : MCPClientAuthorization()
{
    setClientName(clientName);
    setPermissionValue(permission);
}

MCPClientAuthorization::Permission MCPClientAuthorization::permissionValue() const
{
    return permissions() == QLatin1String("denied") ? Permission::denied : Permission::readOnly;
}

void MCPClientAuthorization::setPermissionValue(Permission v) { setPermissions(qm::toRaw(v)); }

bool MCPClientAuthorization::isActive() const
{
    // The mere presence of a revocation date counts; it is not compared with the clock, so a date
    // in the future bars the client at once.
    return !revokedAt().has_value() && permissionValue() != Permission::denied;
}

QString toRaw(MCPClientAuthorization::Permission v) { return rawenum::toRaw(permissionTable, v); }

template <> std::optional<Permission> fromRaw<Permission>(const QString& raw)
{
    return rawenum::fromRaw(permissionTable, raw);
}

template <> QList<Permission> allCases<Permission>() { return rawenum::cases(permissionTable); }

QString displayName(MCPClientAuthorization::Permission v)
{
    return v == Permission::denied ? QCoreApplication::translate("MCPClientAuthorization", "Denied")
                                   : QCoreApplication::translate("MCPClientAuthorization", "Read Only");
}

} // namespace qm
