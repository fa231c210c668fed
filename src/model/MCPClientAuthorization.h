// The authorization of one MCP client application, found by the name under
// which it introduced itself; decides whether the client may use the tools.
#pragma once

#include "model/RawEnum.h"
#include "model/RecordTypes.h"
#include "platform/store/RecordMacros.h"

#define QM_MCP_CLIENT_AUTHORIZATION_PROPERTIES(A, R)                                                  \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique)                                                          \
    A(Text, clientName, ClientName, QM_NONE, 0)                                                       \
    A(Date, firstAuthorizedAt, FirstAuthorizedAt, QM_NOW, 0)                                          \
    A(Date, lastAccessedAt, LastAccessedAt, QM_NOW, 0)                                                \
    A(Text, permissions, Permissions, QM_VAL(QStringLiteral("readOnly")), 0)                          \
    A(OptDate, revokedAt, RevokedAt, QM_NONE, 0)

namespace qm {

class MCPClientAuthorization : public qm::Record {
    QM_RECORD(MCPClientAuthorization, QM_MCP_CLIENT_AUTHORIZATION_PROPERTIES)

    // What a client may do; kept in `permissions` as its raw text.
    enum class Permission { readOnly, denied };

    // A new, unattached authorization: new id, both times now, not revoked.
    MCPClientAuthorization(const QString& clientName, Permission permission);

    // denied exactly when `permissions` is "denied"; readOnly for any other text.
    Permission permissionValue() const;
    void setPermissionValue(Permission permission);
    // Not revoked and not denied: the one test that admits a client.
    bool isActive() const;
};

QString toRaw(MCPClientAuthorization::Permission v);
template <> std::optional<MCPClientAuthorization::Permission>
fromRaw<MCPClientAuthorization::Permission>(const QString& raw);
template <> QList<MCPClientAuthorization::Permission> allCases<MCPClientAuthorization::Permission>();
// "Read Only" or "Denied" in the current locale.
QString displayName(MCPClientAuthorization::Permission v);

} // namespace qm
