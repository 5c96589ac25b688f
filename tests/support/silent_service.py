#!/usr/bin/env python3
"""A service that takes its place and never answers, as a desktop service that hangs does.

  silent_service.py --bus ADDRESS --name NAME   owns NAME on the D-Bus bus at ADDRESS; no call to it
                                                is ever answered
  silent_service.py --socket PATH               listens on the Unix socket PATH; connections are taken
                                                and never answered

Prints "ready" once in place and runs until it is ended."""
import argparse, os, socket, sys


def on_socket(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(16)
    print("ready", flush=True)
    held = []
    while True:
        connection, _ = server.accept()
        held.append(connection)  # kept open, never read from or written to


def on_bus(address, name):
    import dbus
    import dbus.bus
    import dbus.lowlevel
    import dbus.mainloop.glib
    from gi.repository import GLib

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    if bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        print(f"silent_service: {name} is taken", file=sys.stderr)
        return 1

    def swallow(connection, message):
        # Every call to this name is taken and left without a reply, so its caller waits.
        if message.get_type() == dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL and message.get_destination() in (
                name, bus.get_unique_name()):
            return dbus.lowlevel.HANDLER_RESULT_HANDLED
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED

    bus.add_message_filter(swallow)
    print("ready", flush=True)
    GLib.MainLoop().run()
    return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--socket")
    p.add_argument("--bus")
    p.add_argument("--name")
    a = p.parse_args()
    if a.socket:
        return on_socket(a.socket)
    if a.bus and a.name:
        return on_bus(a.bus, a.name)
    p.error("give --socket PATH, or --bus ADDRESS and --name NAME")


if __name__ == "__main__":
    sys.exit(main())
