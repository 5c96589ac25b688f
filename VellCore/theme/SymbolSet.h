#pragma once

#include <QString>
#include <QStringList>

// The symbol names the bundled icon set draws: the one list the window draws from and the agents
// are told about, so that a name either draws or is never offered. A name is a drawing of its own
// or shares the drawing of a close cousin.
namespace SymbolSet {

// The drawing that stands for a symbol (the name of its file in the set, without ".svg"), or an
// empty text when the set has none.
QString drawing(const QString &symbol);
bool has(const QString &symbol);
// The symbol when the set draws it, else `fallback`: for names that come from outside (plug-ins,
// agents), which may name what the set doesn't have.
QString orElse(const QString &symbol, const QString &fallback);
// Every name that draws, sorted.
const QStringList &names();
// The set's own drawings, sorted: each is a file of the set.
const QStringList &drawings();

} // namespace SymbolSet
