// Replays the inputs that the fuzzer of the MCP request path kept (its
// minimised corpus, seeds included) through the same checks; each must pass
// without a crash or a broken invariant.
#include "../fuzz/McpRequestHarness.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(FuzzCorpus, EveryKeptInputPasses)
{
    const QDir corpus(QStringLiteral(QM_SOURCE_DIR "/tests/fuzz/corpus-mcp"));
    const QStringList files = corpus.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile f(corpus.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = f.readAll();
        SCOPED_TRACE(name.toStdString());
        qm::fuzz::runMcpRequestBytes(bytes.constData(), size_t(bytes.size()));
    }
}
