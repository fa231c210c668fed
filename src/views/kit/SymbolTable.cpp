/*
 * Answers lookups on the symbol list. The list macro is expanded here into a table and in the
 * header into the enum, so both share one order and a symbol's value leads straight to its row.
 * The name and path functions go through that one lookup, and a symbol without a row gives an
 * empty string.
 */
#include "views/kit/SymbolTable.h"

#include <iterator>

namespace qm {
namespace {

struct SymbolEntry {
    Symbol symbol;
    const char* name;
    const char* file;
};

constexpr SymbolEntry entries[] = {
#define QM_SYMBOL_ENTRY(id, name, file) { Symbol::id, name, file },
    QM_SYMBOLS(QM_SYMBOL_ENTRY)
#undef QM_SYMBOL_ENTRY
};

// The enumerators follow None in list order, so an enumerator indexes the
// entries directly.
const SymbolEntry* entryOf(Symbol symbol)
{
    const int index = int(symbol) - 1;
    // None has the value 0 and gives -1, so it has no row; archivebox has the value 1 and gives
    // row 0.
    if (index < 0 || index >= int(std::size(entries))) return nullptr;
    return &entries[index];
}

} // namespace

const QList<Symbol>& allSymbols()
{
    static const QList<Symbol> all = [] {
        QList<Symbol> out;
        for (const SymbolEntry& e : entries) out.append(e.symbol);
        return out;
    }();
    return all;
}

QString symbolName(Symbol symbol)
{
    const SymbolEntry* e = entryOf(symbol);
    return e ? QString::fromLatin1(e->name) : QString();
}

QString symbolIconPath(Symbol symbol)
{
    const SymbolEntry* e = entryOf(symbol);
    return e ? QStringLiteral(":/icons/") + QLatin1String(e->file) + QStringLiteral(".svg") : QString();
}

QString symbolReadableName(Symbol symbol)
{
    if (symbol == Symbol::vovavivs) return QStringLiteral("AI");
    QStringList parts = symbolName(symbol).split(u'.', Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("fill"));
    return parts.join(u' ');
}

} // namespace qm
