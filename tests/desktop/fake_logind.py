#!/usr/bin/python3
"""A stand-in for systemd-logind on a bus of the test's own (DBUS_SYSTEM_BUS_ADDRESS), as much of
it as xss-lock uses: the session of a process, the idle hint it sets, and a refused sleep
inhibitor (xss-lock warns and goes on). Without a login manager xss-lock ends at its first idle
hint. Run by the system's Python 3, where Debian's python3-gi is; prints "ready" once it owns
its name."""

import sys

from gi.repository import Gio, GLib

INTERFACES = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID">
      <arg type="u" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="GetSession">
      <arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <method name="SetIdleHint"><arg type="b" direction="in"/></method>
    <signal name="Lock"/>
    <signal name="Unlock"/>
  </interface>
</node>
"""
SESSION = "/org/freedesktop/login1/session/test"


def call(connection, sender, path, interface, method, parameters, invocation):
    if method in ("GetSessionByPID", "GetSession"):
        invocation.return_value(GLib.Variant("(o)", (SESSION,)))
    elif method == "SetIdleHint":
        invocation.return_value(None)
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported",
                                     "no inhibitors here")


def main():
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
    loop = GLib.MainLoop()

    def acquired(connection, name):
        print("ready", flush=True)

    def bus_acquired(connection, name):
        connection.register_object("/org/freedesktop/login1", node.interfaces[0], call)
        connection.register_object(SESSION, node.interfaces[1], call)

    Gio.bus_own_name(Gio.BusType.SYSTEM, "org.freedesktop.login1", Gio.BusNameOwnerFlags.NONE,
                     bus_acquired, acquired, lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
