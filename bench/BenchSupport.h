#pragma once

#include <QString>

namespace VellBench {
// The private home folder of this benchmark process.
QString homeRoot();
} // namespace VellBench
