/*
 * Supplies what is needed to connect AI assistants to the MCP server: a JSON snippet that starts a
 * bridge script with node, and fixed tables of assistants and tools. The script's path is found in
 * two steps: one function builds the possible places from the folders it is given, without
 * touching the disk, and another picks the first that is a file. bridgeScriptPath() feeds them the
 * program's own folder and up to two folders fixed at build time. No state is kept between calls.
 */
#include "views/settings/McpClientConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace qm {

QString McpClientConfig::configSnippet(const QString& bridgePath)
{
    // Laid out by hand, because a QJsonObject would sort its keys and put args before command. The
    // commas are therefore manual too: an entry added after args needs one on the args line.
    const QStringList lines{
        QStringLiteral("{"),
        QStringLiteral("  \"mcpServers\": {"),
        QStringLiteral("    \"quillmere\": {"),
        QStringLiteral("      \"command\": \"node\","),
        // The path as a JSON string (quotation marks, reverse solidi and
        // control characters escaped) inside a one-element array.
        QStringLiteral("      \"args\": ")
            + QString::fromUtf8(QJsonDocument(QJsonArray{ bridgePath }).toJson(QJsonDocument::Compact)),
        QStringLiteral("    }"),
        QStringLiteral("  }"),
        QStringLiteral("}"),
    };
    return lines.join(u'\n');
}

QStringList McpClientConfig::bridgeScriptCandidates(const QString& programDir, const QString& installPrefix,
                                                    const QString& sourceDir)
{
    const QString name = QString::fromLatin1(bridgeFileName);
    QStringList candidates;
    // A program in /usr/bin looks in /usr/share/quillmere. The ".." is resolved as text only,
    // whatever links lie on the way.
    if (!programDir.isEmpty())
        candidates << QDir::cleanPath(programDir + QStringLiteral("/../share/quillmere/") + name);
    // An empty prefix is skipped, as it would otherwise name /share at the root of the disk.
    if (!installPrefix.isEmpty()) {
        const QString installed = QDir::cleanPath(installPrefix + QStringLiteral("/share/quillmere/") + name);
        // With the program in /usr/bin and the prefix /usr both places are the same, and it is
        // listed once.
        if (!candidates.contains(installed)) candidates << installed;
    }
    // Last, so an installed script wins over the one in the source tree.
    if (!sourceDir.isEmpty()) candidates << QDir::cleanPath(sourceDir + QStringLiteral("/resources/mcp/") + name);
    return candidates;
}

QString McpClientConfig::firstExisting(const QStringList& candidates)
{
    for (const QString& path : candidates)
        if (QFileInfo(path).isFile()) return path;
    // With no file found, the first candidate is still returned, so the path may name nothing on
    // disk; an empty list gives an empty string.
    return candidates.value(0);
}

QString McpClientConfig::bridgeScriptPath()
{
#ifdef QM_INSTALL_PREFIX
    // The macro must expand to a quoted string literal, which QStringLiteral needs.
    const QString prefix = QStringLiteral(QM_INSTALL_PREFIX);
#else
    const QString prefix;
#endif
#ifdef QM_SOURCE_TREE
    const QString source = QStringLiteral(QM_SOURCE_TREE);
#else
    const QString source;
#endif
    return firstExisting(bridgeScriptCandidates(QCoreApplication::applicationDirPath(), prefix, source));
}

QList<McpClientSection> McpClientConfig::clientSections()
{
    // The 16 tools named in the first instruction are the 12 of readOnlyTools() and the 4 of
    // writeTools(): adding or removing one there means changing this text.
    return {
        { QStringLiteral("Connect to Claude Desktop"),
          QStringLiteral("~/Library/Application Support/Claude/claude_desktop_config.json"),
          QStringLiteral("Restart Claude Desktop after saving. The 16 Quillmere tools will appear in the MCP tools "
                         "menu (\U0001F50C icon).") },
        { QStringLiteral("Connect to ChatGPT Desktop"), QStringLiteral("~/.chatgpt/mcp.json"),
          QStringLiteral("Restart ChatGPT Desktop after saving. Enable MCP tools in Settings \u2192 Beta Features "
                         "\u2192 MCP Servers.") },
        { QStringLiteral("Connect to Gemini CLI"), QStringLiteral("~/.gemini/settings.json"),
          QStringLiteral("Run gemini with the --mcp flag or add the config to settings.json. Quillmere tools will be "
                         "available in the session.") },
    };
}

QList<McpToolRow> McpClientConfig::readOnlyTools()
{
    return {
        { QStringLiteral("list_events"), QStringLiteral("List all events with stats") },
        { QStringLiteral("get_event"), QStringLiteral("Full event detail by ID") },
        { QStringLiteral("get_event_stats"), QStringLiteral("Aggregate stats for an event") },
        { QStringLiteral("list_contacts"), QStringLiteral("Contacts for an event (paginated)") },
        { QStringLiteral("search_contacts"), QStringLiteral("Search across all events") },
        { QStringLiteral("get_contact"), QStringLiteral("Full contact detail by ID") },
        { QStringLiteral("list_notes"), QStringLiteral("Notes for a contact") },
        { QStringLiteral("get_voice_transcript"), QStringLiteral("Transcript text by ID") },
        { QStringLiteral("list_opportunities"), QStringLiteral("Opportunities by event or company") },
        { QStringLiteral("list_drafts"), QStringLiteral("Follow-up drafts by status") },
        { QStringLiteral("list_captures"), QStringLiteral("Business card photos & OCR") },
        { QStringLiteral("list_reports"), QStringLiteral("AI-generated event reports") },
    };
}

QList<McpToolRow> McpClientConfig::writeTools()
{
    return {
        { QStringLiteral("create_note"), QStringLiteral("Add a note to a contact") },
        { QStringLiteral("update_contact_status"), QStringLiteral("Set met/not-met and rating") },
        { QStringLiteral("create_opportunity"), QStringLiteral("Create a sales opportunity") },
        { QStringLiteral("update_opportunity"), QStringLiteral("Update an opportunity") },
    };
}

} // namespace qm
