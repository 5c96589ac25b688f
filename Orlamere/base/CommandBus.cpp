/*
 * Passes named commands to their listeners as signals and reports how each was invoked.
 * `noteInput` records the input event being handled, and a `send` during that event picks the
 * record up as its trigger.
 */
#include "base/CommandBus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include "platform/TimingFile.h"

namespace {
CommandBus::Trigger s_trigger = CommandBus::Trigger::none;
quint64 s_triggerSerial = 0;

std::function<std::optional<CommandBus::Keys>(const QString &)> &keysSource()
{
    static std::function<std::optional<CommandBus::Keys>(const QString &)> source;
    return source;
}
} // namespace

CommandBus &CommandBus::shared()
{
    // Created on first use, and it belongs to the thread that makes that first call; `send`
    // compares against that thread.
    static CommandBus bus;
    return bus;
}

void CommandBus::setKeysSource(std::function<std::optional<Keys>(const QString &)> source)
{
    keysSource() = std::move(source);
}

CommandBus::Trigger CommandBus::currentTrigger()
{
    return s_trigger;
}

void CommandBus::noteInput(Trigger trigger)
{
    s_trigger = trigger;
    const quint64 serial = ++s_triggerSerial;
    // The event being delivered ends before the next turn of the event loop; a command sent later
    // (from a timer, from code) no longer counts as this event's.
    QTimer::singleShot(0, &shared(), [serial] {
        // Only the latest input clears the trigger: if inputs 5 and 6 come in one turn, the timer
        // of 5 sees 6 and leaves it alone.
        if (serial == s_triggerSerial)
            s_trigger = Trigger::none;
    });
}

bool CommandBus::isBuilt(const QString &name)
{
    static const QSet<QString> toBuild;
    return !toBuild.contains(name);
}

void CommandBus::send(const QString &name, CommandOrigin origin)
{
    if (TimingFile::isEnabled())
        TimingFile::append(
            QStringLiteral("  sendCommand ") + name + QStringLiteral(" at +")
            + QString::asprintf("%.1f", (TimingFile::secondsNow() - TimingFile::latestInteraction().at) * 1000.0)
            + QStringLiteral(" ms"));
    // From another thread the usage report is skipped and only the command goes out.
    if (QThread::currentThread() == thread()) {
        const Trigger trigger = origin == CommandOrigin::app ? s_trigger : Trigger::none;
        // Title and keys are looked up for mouse clicks only, and stay empty without a source or
        // an entry.
        const auto entry = trigger == Trigger::mouse && keysSource() ? keysSource()(name) : std::nullopt;
        emit commandUsed(name, trigger, entry ? entry->title : QString(), entry ? entry->keys : QStringList());
    }
    emit vellCommand(name, origin);
}
