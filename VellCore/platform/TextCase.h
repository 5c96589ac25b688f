#pragma once

#include <QString>

// Lower-casing with ICU's full case mapping in the root locale ("İ" → "i̇", final sigma), where
// QString::toLower maps one code unit at a time.
namespace TextCase {
QString lower(const QString &text);
}
