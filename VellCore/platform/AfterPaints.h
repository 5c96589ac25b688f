#pragma once

#include <functional>

class QObject;

// Work for the main thread once it has gone through what was posted before it, the paints a
// change or a click asked for included (a window posts its paints at low priority): what comes
// next waits until what was just shown is drawn. Dropped with its owner, when it has one.
namespace AfterPaints {
void post(QObject *owner, std::function<void()> work);
}
