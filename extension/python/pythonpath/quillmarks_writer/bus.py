"""The Quillmarks service on the session bus (quillmarks3 serve), reached through GLib's Gio,
which Writer's Python already has beside it. Arguments travel as typed D-Bus values, so nothing a
document holds is ever parsed as a command."""

import os
import subprocess
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BUS_NAME = "org.quillmarks.Quillmarks3"
OBJECT_PATH = "/org/quillmarks/Quillmarks3"
INTERFACE = "org.quillmarks.Quillmarks3"

# A run may take as long as the service lets a worker take (its --time-limit, 300 s by default).
RUN_TIMEOUT_MS = 330 * 1000
SHORT_TIMEOUT_MS = 30 * 1000

NOT_RUNNING = ("The Quillmarks service is not running on this session's bus ({0}). Start it with "
               "'quillmarks3 serve' (or install Quillmarks, whose package starts it when it is "
               "first called).")


class ServiceError(Exception):
    """A call that failed; `message` is said to the author as it is."""

    def __init__(self, message, not_running=False):
        Exception.__init__(self, message)
        self.message = message
        self.not_running = not_running


def _connection():
    try:
        return Gio.bus_get_sync(Gio.BusType.SESSION, None)
    except GLib.Error as e:
        raise ServiceError("There is no session bus to reach the Quillmarks service: %s" % e.message,
                           not_running=True)


def _variant(value):
    """An optional argument of AddToPtRecord: text, a whole number, a number or a truth value;
    nothing is ''."""
    if value is None:
        return GLib.Variant("s", "")
    if isinstance(value, bool):
        return GLib.Variant("b", value)
    if isinstance(value, int):
        return GLib.Variant("i", value) if -2**31 <= value < 2**31 else GLib.Variant("x", value)
    if isinstance(value, float):
        return GLib.Variant("d", value)
    return GLib.Variant("s", str(value))


def _call(method, parameters, reply, timeout_ms, auto_start=True):
    flags = Gio.DBusCallFlags.NONE if auto_start else Gio.DBusCallFlags.NO_AUTO_START
    try:
        answer = _connection().call_sync(BUS_NAME, OBJECT_PATH, INTERFACE, method, parameters,
                                         GLib.VariantType.new(reply) if reply else None, flags,
                                         timeout_ms, None)
    except GLib.Error as e:
        remote = Gio.DBusError.get_remote_error(e)
        if remote in ("org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner"):
            raise ServiceError(NOT_RUNNING.format(BUS_NAME), not_running=True)
        Gio.DBusError.strip_remote_error(e)
        raise ServiceError("Quillmarks: %s" % e.message)
    return answer.unpack() if answer is not None else ()


def is_running():
    """Whether someone owns the service's name now (no activation)."""
    try:
        owner = _connection().call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "NameHasOwner",
                                         GLib.Variant("(s)", (BUS_NAME,)), GLib.VariantType.new("(b)"),
                                         Gio.DBusCallFlags.NONE, SHORT_TIMEOUT_MS, None)
    except (GLib.Error, ServiceError):
        return False
    return bool(owner.unpack()[0])


def start_service(program, wait_seconds=15.0):
    """Starts `program serve` on its own (it outlives Writer) unless the service runs already,
    and waits until it owns its name. Answers True when it runs."""
    if is_running():
        return True
    try:
        subprocess.Popen([program, "serve"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True, close_fds=True)
    except OSError as e:
        raise ServiceError("The Quillmarks service could not start: %s" % e.strerror)
    deadline = time.monotonic() + wait_seconds
    while time.monotonic() < deadline:
        if is_running():
            return True
        time.sleep(0.1)
    return is_running()


def quillmarks_run(document, patient):
    """Fills a copy of the template at the absolute path `document` for `patient` (0: the host's
    selected patient); answers the filled copy's path."""
    if not os.path.isabs(document):
        raise ServiceError("Quillmarks: the document must be named by an absolute path.")
    return _call("QuillmarksRun", GLib.Variant("(si)", (document, int(patient))), "(s)", RUN_TIMEOUT_MS)[0]


def add_to_pt_record(patient, read_code, read_code2=None, comment=None, number=None, score=None):
    """Files a coded entry into the patient's open consultation; True when the host filed it."""
    parameters = GLib.Variant.new_tuple(GLib.Variant("i", int(patient)),
                                        *[GLib.Variant("v", _variant(v)) for v in (read_code, read_code2, comment, number, score)])
    return bool(_call("AddToPtRecord", parameters, "(b)", RUN_TIMEOUT_MS)[0])


def show_helper(document):
    _call("ShowHelper", GLib.Variant("(s)", (document,)), None, SHORT_TIMEOUT_MS)


def close_helper():
    _call("CloseHelper", GLib.Variant("(s)", ("",)), None, SHORT_TIMEOUT_MS)


def run_qmarks_upgrade(document):
    _call("RunQMarksUpgrade", GLib.Variant("(s)", (document,)), None, SHORT_TIMEOUT_MS)
