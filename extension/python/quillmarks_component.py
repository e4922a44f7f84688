"""The extension's UNO components.

org.quillmarks.WriterCommands runs the Quillmarks menu and toolbar entries (their URLs are
"service:org.quillmarks.WriterCommands?COMMAND").

org.quillmarks.Quillmarks3 is the macro library: a template's Basic or Python macro creates it
and calls the service's methods by name, as the word processor's macros created the automation
object:

    oQm = CreateUnoService("org.quillmarks.Quillmarks3")
    bFiled = oQm.AddToPtRecord(0, "8B3..", "", "Medication review", "", "")

Methods: QuillmarksRun(document, patient) -> path of the letter; AddToPtRecord(patient,
readCode, readCode2, comment, number, score) -> Boolean; ShowHelper(document);
RunQMarksUpgrade(document); CloseHelper(); IsServiceRunning() -> Boolean; StartService() ->
Boolean. A document is a path, a file URL, or an open document (QuillmarksRun fills a copy of it as it
is now; the others use its file).
A failure is an error in the macro whose text says what went wrong."""

import os

import uno
import unohelper
from com.sun.star.beans import XExactName
from com.sun.star.lang import XServiceInfo
from com.sun.star.script import XInvocation2
from com.sun.star.task import XJobExecutor
from com.sun.star.lang import IllegalArgumentException
from com.sun.star.uno import RuntimeException

MEMBER_METHOD = uno.Enum("com.sun.star.script.MemberType", "METHOD")

from quillmarks_writer import bus, commands, program

COMMANDS_NAME = "org.quillmarks.WriterCommands"
MACROS_NAME = "org.quillmarks.Quillmarks3"


class _Named(XServiceInfo):
    """A component that is its one service, of the name NAME."""
    NAME = ""

    def getImplementationName(self):
        return self.NAME

    def supportsService(self, name):
        return name == self.NAME

    def getSupportedServiceNames(self):
        return (self.NAME,)


class WriterCommands(unohelper.Base, XJobExecutor, _Named):
    NAME = COMMANDS_NAME

    def __init__(self, ctx):
        self.ctx = ctx

    def trigger(self, command):
        commands.run(self.ctx, command)


def _is_document(value):
    return hasattr(value, "supportsService") and value.supportsService("com.sun.star.text.TextDocument")


def _document_path(value):
    """The path a method's document argument names: a path or a file URL."""
    if _is_document(value):
        value = value.getURL()
    text = str(value or "")
    if text.startswith("file:"):
        return uno.fileUrlToSystemPath(text)
    return os.path.abspath(text) if text else ""


class Quillmarks3(unohelper.Base, XInvocation2, XExactName, _Named):
    """The service's methods for macros, through the bridge's invocation: Basic and Python find
    them by name."""
    NAME = MACROS_NAME

    METHODS = ("QuillmarksRun", "AddToPtRecord", "ShowHelper", "RunQMarksUpgrade", "CloseHelper",
               "IsServiceRunning", "StartService")

    def __init__(self, ctx):
        self.ctx = ctx

    # XExactName: Basic names are in any case.
    def getExactName(self, name):
        for method in self.METHODS:
            if method.lower() == name.lower():
                return method
        return name

    def getIntrospection(self):
        return None

    # XInvocation2: what a bridge's invocation asks before it calls.
    def getMemberNames(self):
        return self.METHODS

    def getInfo(self):
        return tuple(self.getInfoForName(m, True) for m in self.METHODS)

    def getInfoForName(self, name, exact):
        method = name if exact else self.getExactName(name)
        if method not in self.METHODS:
            raise IllegalArgumentException("Quillmarks3 has no method %s" % name, self, 0)
        info = uno.createUnoStruct("com.sun.star.script.InvocationInfo")
        info.aName = method
        info.eMemberType = MEMBER_METHOD
        info.aType = uno.getTypeByName("any")
        return info

    def hasMethod(self, name):
        return self.getExactName(name) in self.METHODS

    def hasProperty(self, name):
        return False

    def getValue(self, name):
        raise RuntimeException("Quillmarks3 has no property %s" % name, self)

    def setValue(self, name, value):
        raise RuntimeException("Quillmarks3 has no property %s" % name, self)

    def invoke(self, name, args, out_indices=None, out_values=None):
        method = self.getExactName(name)
        if method not in self.METHODS:
            raise RuntimeException("Quillmarks3 has no method %s" % name, self)
        try:
            return getattr(self, "_" + method)(*args), (), ()
        except TypeError as e:
            raise RuntimeException("Quillmarks3.%s: wrong arguments (%s)" % (method, e), self)
        except (bus.ServiceError, program.ProgramError) as e:
            raise RuntimeException(str(e), self)

    def _QuillmarksRun(self, doc, patient=0):
        if not _is_document(doc):
            return bus.quillmarks_run(_document_path(doc), int(patient or 0))
        return commands.fill_copy(doc, int(patient or 0))

    def _AddToPtRecord(self, patient, read_code, read_code2="", comment="", number="", score=""):
        return bus.add_to_pt_record(int(patient or 0), read_code, read_code2, comment, number, score)

    def _ShowHelper(self, doc):
        # The builder edits the template in place, so it needs the document's own file.
        bus.show_helper(_document_path(doc))

    def _RunQMarksUpgrade(self, doc=""):
        bus.run_qmarks_upgrade(_document_path(doc))

    def _CloseHelper(self, *ignored):
        bus.close_helper()

    def _IsServiceRunning(self):
        return bus.is_running()

    def _StartService(self):
        return bus.start_service(program.program_path())


g_ImplementationHelper = unohelper.ImplementationHelper()
g_ImplementationHelper.addImplementation(WriterCommands, COMMANDS_NAME, (COMMANDS_NAME,))
g_ImplementationHelper.addImplementation(Quillmarks3, MACROS_NAME, (MACROS_NAME,))
