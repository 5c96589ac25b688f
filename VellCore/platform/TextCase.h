#pragma once

#include <QString>

// Lower-casing with ICU's full case mapping in the root locale ("İ" → "i̇", final sigma), where
// QString::toLower maps one code unit at a time.
namespace TextCase {
QString lower(const QString &text);
// Whether full- and half-width forms fold onto their plain letters too.
enum class Width { kept, folded };
// The form texts are compared in without regard to case or accents: accents and other
// non-spacing marks dropped, then ICU's full case folding ("ß" → "ss", "ﬁ" → "fi"), composed
// again. A fold may be longer than its text: positions in it are not positions in the text.
QString fold(const QString &text, Width width = Width::kept);
} // namespace TextCase
