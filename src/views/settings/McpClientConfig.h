// What the Integrations tab tells an AI assistant's user: the path of the
// bridge script the assistant starts with Node.js, the configuration snippet
// that registers it, the three assistants' config files, and the fixed lists
// of the server's tools.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qm {

struct McpToolRow {
    QString name;
    QString description; // English; translated when shown
};

struct McpClientSection {
    QString header;
    QString configFile;
    QString instruction;
};

class McpClientConfig {
public:
    static constexpr const char* bridgeFileName = "quillmere-mcp-bridge.mjs";

    // The eight-line snippet, joined by single line feeds, no line feed at the
    // end; the path stands in it as a JSON string.
    static QString configSnippet(const QString& bridgePath);

    // Where the bridge script is: the installed copy beside the program
    // (<prefix>/bin -> <prefix>/share/quillmere), the copy under the prefix the
    // build was configured for, else the source tree's resources/mcp when run
    // from a build. The first that exists; the first candidate when none does.
    static QString bridgeScriptPath();
    static QStringList bridgeScriptCandidates(const QString& programDir, const QString& installPrefix,
                                              const QString& sourceDir);
    static QString firstExisting(const QStringList& candidates);

    static QList<McpClientSection> clientSections();
    static QList<McpToolRow> readOnlyTools();
    static QList<McpToolRow> writeTools();
};

} // namespace qm
