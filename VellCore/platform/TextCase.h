#pragma once

#include <QString>

// Lower-casing with ICU's full case mapping in the root locale ("İ" → "i̇", final sigma), where
// QString::toLower maps one code unit at a time.
namespace TextCase {
QString lower(const QString &text);
// Full case folding ("ß" → "ss", "ﬁ" → "fi"), for comparing texts without regard to case. A fold
// may be longer than its text: positions in it are not positions in the text.
QString fold(const QString &text);
} // namespace TextCase
