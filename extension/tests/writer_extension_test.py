#!/usr/bin/python3
"""The Writer extension in a real LibreOffice: added with unopkg to a private profile, Writer
headless (or on a private X server for the screenshots), a private session bus with
quillmarks3 serve on it, a demo practice. Menu commands run inside Writer through their
dispatch URLs; what needs a dialog's answer runs the extension's own modules over the bridge.

usage: writer_extension_test.py --bin DIR --oxt FILE --example FILE --source DIR [--screenshots DIR]
Exit 0 when every case passes, 1 otherwise, 77 when LibreOffice or its Python bridge is missing."""

import sys
sys.dont_write_bytecode = True  # the extension's modules are imported from the source tree

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

try:
    import uno
    from com.sun.star.beans import PropertyValue
except ImportError:
    print("writer extension test: python3-uno is not installed, skipped", file=sys.stderr)
    sys.exit(77)

ARGS = None
WORK = None
FAILURES = []


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def run(args, env=None, check=True):
    done = subprocess.run(args, env=env, capture_output=True, text=True, timeout=300)
    if check and done.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (" ".join(args), done.returncode, done.stderr.strip()))
    return done


class Office:
    """A private LibreOffice with the extension added, and its session bus and service."""

    def __init__(self, display=None):
        self.profile = os.path.join(WORK, "profile")
        self.env_args = ["-env:UserInstallation=" + uno.systemPathToFileUrl(self.profile)]
        # unopkg refuses a user's extension to root; root adds it as shared, into a shared
        # cache of this profile's own, which Writer then reads instead of the machine's.
        shared = os.geteuid() == 0
        if shared:
            self.env_args.append("-env:UNO_SHARED_PACKAGES_CACHE=" +
                                 uno.systemPathToFileUrl(os.path.join(WORK, "shared-packages", "cache")))
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "QT_QPA_PLATFORM"):
            self.env.pop(name, None)
        self.env.update({
            "QUILLMARKS_REGISTRY": os.path.join(WORK, "host", "registry.reg"),
            "QUILLMARKS3": os.path.join(ARGS.bin, "quillmarks3"),
            "XDG_CACHE_HOME": os.path.join(WORK, "cache"),
            "XDG_CONFIG_HOME": os.path.join(WORK, "config"),
            "HOME": os.path.join(WORK, "home"),
        })
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.processes = []
        self.xvfb = None
        if display:
            # Xvfb picks a free display and says which.
            read, write = os.pipe()
            self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write,))
            os.close(write)
            self.processes.append(self.xvfb)
            with os.fdopen(read) as said:
                display = ":" + said.readline().strip()
            self.env["DISPLAY"] = display
            os.environ["DISPLAY"] = display  # for the screenshots taken here
            # Writer's own X11 windows: without a window manager, GTK's stay unmapped.
            self.env["SAL_USE_VCLPLUGIN"] = "gen"
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=self.env)
        self.processes.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        # The extension's modules run here too, against the same bus and practice.
        os.environ.update({k: self.env[k] for k in ("QUILLMARKS_REGISTRY", "QUILLMARKS3", "XDG_CACHE_HOME",
                                                   "DBUS_SESSION_BUS_ADDRESS")})
        add = ["unopkg", "add"] + (["--shared"] if shared else []) + ["--suppress-license"] + self.env_args + [ARGS.oxt]
        run(add, env=self.env)
        listed = run(["unopkg", "list"] + (["--shared"] if shared else []) + self.env_args, env=self.env).stdout
        expect("org.quillmarks.writer" in listed, "unopkg does not list the extension:\n" + listed)

        pipe = "quillmarks-test-%d" % os.getpid()
        office_args = ["soffice", "--norestore", "--nologo", "--nodefault", "--nofirststartwizard",
                       "--accept=pipe,name=%s;urp;" % pipe] + self.env_args
        if not display:
            office_args[1:1] = ["--headless", "--invisible"]
        self.processes.append(subprocess.Popen(office_args, env=self.env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, start_new_session=True))
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + 180
        while True:
            try:
                self.ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        self.smgr = self.ctx.ServiceManager
        self.desktop = self.smgr.createInstanceWithContext("com.sun.star.frame.Desktop", self.ctx)
        self.dispatcher = self.smgr.createInstanceWithContext("com.sun.star.frame.DispatchHelper", self.ctx)
        self.service = None

    def start_service(self):
        self.service = subprocess.Popen([os.path.join(ARGS.bin, "quillmarks3"), "serve"], env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.processes.append(self.service)
        said = ""
        while "is on the session bus" not in said:
            line = self.service.stderr.readline()
            if not line:
                raise AssertionError("quillmarks3 serve ended: " + said)
            said += line

    def new_document(self):
        return self.desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, (prop("Hidden", False),))

    def command(self, doc, name):
        """A Quillmarks menu entry, as a click on it runs it in Writer."""
        frame = doc.getCurrentController().getFrame()
        self.dispatcher.executeDispatch(frame, "service:org.quillmarks.WriterCommands?" + name, "", 0, ())

    def close(self):
        # A case that failed may leave a changed document open: on a display, terminate() would
        # then wait on Writer's "Save Document?" question for ever.
        try:
            components = self.desktop.getComponents().createEnumeration()
            while components.hasMoreElements():
                component = components.nextElement()
                try:
                    component.setModified(False)
                    component.close(True)
                except Exception:
                    pass
        except Exception:
            pass
        try:
            self.desktop.terminate()
        except Exception:
            pass
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()


def host_sql(query):
    out = run([os.path.join(ARGS.bin, "quillmarks-host"), "sql", os.path.join(WORK, "host"), query]).stdout
    # A header line first, "(N rows)" last.
    return [line for line in out.splitlines()[1:] if not (line.startswith("(") and line.endswith(" rows)"))]


# ---------------------------------------------------------------------------- documents

def add_text(doc, text, pieces, at=None):
    """Appends a paragraph of (text, colour or None) pieces to `text` (at its end)."""
    cursor = text.createTextCursorByRange(at if at is not None else text.getEnd())
    for piece, colour in pieces:
        start = cursor.getStart()
        text.insertString(cursor, piece, False)
        span = text.createTextCursorByRange(start)
        span.gotoRange(cursor.getEnd(), True)
        span.setPropertyValue("CharColor", colour if colour is not None else -1)
    return cursor


def new_paragraph(text):
    from com.sun.star.text.ControlCharacter import PARAGRAPH_BREAK
    text.insertControlCharacter(text.getEnd(), PARAGRAPH_BREAK, False)


def add_table(doc, rows, columns):
    table = doc.createInstance("com.sun.star.text.TextTable")
    table.initialize(rows, columns)
    doc.getText().insertTextContent(doc.getText().getEnd(), table, False)
    return table


def page_style(doc):
    return doc.getStyleFamilies().getByName("PageStyles").getByName("Standard")


def listed(path):
    """`quillmarks3 list` of a saved template: (story, text) of each Quillmark."""
    out = run([os.path.join(ARGS.bin, "quillmarks3"), "list", path]).stdout
    rows = []
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) >= 4:
            rows.append((parts[0], parts[-1]))
    return rows


def snapshot(doc):
    """Text, colour, highlighting and background of every portion of every story, and whether
    the document is modified: what an author could see change."""
    from quillmarks_writer import document
    out = []
    for story in document.story_texts(doc):
        for paragraph in story.paragraphs:
            portions = paragraph.createEnumeration()
            while portions.hasMoreElements():
                p = portions.nextElement()
                out.append((p.getString(), p.getPropertyValue("CharColor"), p.getPropertyValue("CharHighlight"),
                            p.getPropertyValue("CharBackColor")))
    return out, doc.isModified()


# ---------------------------------------------------------------------------- cases

def case_installed(office):
    """The extension is in Writer: its commands' component, the macro library, and a toolbar and
    menu whose entries run them."""
    names = office.smgr.getAvailableServiceNames()
    for service in ("org.quillmarks.WriterCommands", "org.quillmarks.Quillmarks3"):
        expect(service in names, service + " is not registered")
    provider = office.smgr.createInstanceWithContext("com.sun.star.configuration.ConfigurationProvider", office.ctx)
    access = provider.createInstanceWithArguments("com.sun.star.configuration.ConfigurationAccess",
                                                  (prop("nodepath", "/org.openoffice.Office.Addons/AddonUI"),))
    wanted = {"insert", "mark", "check", "fill", "markifs", "clearmarks"}
    for group, node in (("OfficeToolBar", "org.quillmarks.writer.toolbar"), ("OfficeMenuBar", "org.quillmarks.writer.menu")):
        container = access.getByName(group).getByName(node)
        if group == "OfficeMenuBar":
            container = container.getByName("Submenu")
        urls = {container.getByName(n).getByName("URL") for n in container.getElementNames()}
        expect({u.split("?")[-1] for u in urls} == wanted, "%s entries: %s" % (group, sorted(urls)))


def case_insert_and_mark(office):
    """Insert puts the Quillmark in the marker red at the cursor in the main text, a table cell,
    a header, a footer and a text box; Mark as Quillmark turns the selection red. The saved .docx
    lists them all."""
    from quillmarks_writer import document
    doc = office.new_document()
    body = doc.getText()
    add_text(doc, body, [("Dear ", None)])
    table = add_table(doc, 2, 2)
    add_text(doc, table.getCellByName("A1"), [("Name", None)])
    new_paragraph(body)
    add_text(doc, body, [("Seen by Dr Jones", None)])
    style = page_style(doc)
    style.setPropertyValue("HeaderIsOn", True)
    style.setPropertyValue("FooterIsOn", True)
    add_text(doc, style.getPropertyValue("HeaderText"), [("Ref: ", None)])
    add_text(doc, style.getPropertyValue("FooterText"), [("Page", None)])
    frame = doc.createInstance("com.sun.star.text.TextFrame")
    frame.setPropertyValue("Width", 6000)
    frame.setPropertyValue("Height", 1500)
    body.insertTextContent(body.getEnd(), frame, False)
    add_text(doc, frame.getText(), [("Box: ", None)])

    view = doc.getCurrentController().getViewCursor()
    after_dear = body.createTextCursorByRange(body.getStart())
    after_dear.goRight(len("Dear "), False)
    places = [
        ("main text", after_dear, "Patient.forename"),
        ("table cell", table.getCellByName("B2").getStart(), "Patient.surname"),
        ("header", style.getPropertyValue("HeaderText").getEnd(), "Patient.nhsnumber"),
        ("footer", style.getPropertyValue("FooterText").getEnd(), "Patient.dob"),
        ("text box", frame.getText().getEnd(), "Patient.postcode"),
    ]
    for where, at, quillmark in places:
        view.gotoRange(at, False)
        expect(document.insert_quillmark(doc, quillmark), "nothing inserted in the " + where)
        after = view.getText().createTextCursorByRange(view.getStart())
        after.goLeft(1, True)
        expect(after.getString() == " " and after.getPropertyValue("CharColor") != 0xFF0000,
               "the space after the Quillmark in the %s is not in the text's colour" % where)
        marked = view.getText().createTextCursorByRange(view.getStart())
        marked.goLeft(len(quillmark) + 1, False)
        marked.goRight(len(quillmark), True)
        expect(marked.getString() == quillmark and marked.getPropertyValue("CharColor") == 0xFF0000,
               "the Quillmark in the %s is %r in %06X" % (where, marked.getString(), marked.getPropertyValue("CharColor")))

    # Mark as Quillmark, from the menu: "Jones" selected in the last paragraph of the main text.
    paragraphs = [p for _, p in document.paragraphs(body)]
    seen = [p for p in paragraphs if p.getString().startswith("Seen by")][0]
    jones = body.createTextCursorByRange(seen.getStart())
    jones.goRight(len("Seen by Dr "), False)
    jones.goRight(len("Jones"), True)
    doc.getCurrentController().select(jones)
    office.command(doc, "mark")
    expect(jones.getPropertyValue("CharColor") == 0xFF0000, "Mark as Quillmark left the selection %06X" % jones.getPropertyValue("CharColor"))

    path = os.path.join(WORK, "inserted.docx")
    doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", "MS Word 2007 XML"),))
    doc.close(True)
    rows = listed(path)
    texts = [text for _, text in rows]
    for where, _, quillmark in places:
        expect(quillmark in texts, "quillmarks3 list does not show the %s's %s: %s" % (where, quillmark, rows))
    expect("Jones" in texts, "quillmarks3 list does not show the marked Jones: %s" % rows)
    stories = dict((text, story) for story, text in rows)
    expect("header" in stories["Patient.nhsnumber"], "the header's Quillmark is listed in %s" % stories["Patient.nhsnumber"])
    expect("footer" in stories["Patient.dob"], "the footer's Quillmark is listed in %s" % stories["Patient.dob"])


def damaged_template(office):
    doc = office.new_document()
    body = doc.getText()
    add_text(doc, body, [("Dear ", None), ("Patient.forname", 0xFF0000), (" ", None), ("Patient.surname", 0xFF0000)])
    new_paragraph(body)
    add_text(doc, body, [("Seen on ", None), ("Patient.dob", 0xC9211E)])  # Writer's Dark Red 2
    new_paragraph(body)
    table = add_table(doc, 1, 2)
    add_text(doc, table.getCellByName("B1"), [("Clinical(G30.).lats(3)", 0xFF0000)])
    return doc


def case_check(office):
    """Check of a damaged template lists its problems in the dialog's model; choosing one selects
    its Quillmark in Writer. The document is not written."""
    from quillmarks_writer import commands, dialogs
    doc = damaged_template(office)
    doc.setModified(False)
    before = snapshot(doc)
    problems = commands.check_problems(doc)
    texts = [p["text"] for p in problems]
    for wanted in ("Patient.forname", "Patient.dob", "Clinical(G30.).lats(3)"):
        expect(wanted in texts, "check does not name %s: %s" % (wanted, texts))
    model = dialogs.check_dialog_model(office.ctx, problems, "damaged")
    lines = model.getByName("problems").StringItemList
    expect(len(lines) == len(problems), "the dialog lists %d of %d problems" % (len(lines), len(problems)))
    for line, problem in zip(lines, problems):
        short = problem["message"].split(": ")[0]
        expect(line.startswith(problem["text"]) and short in line, "the line %r does not say %r of %r" % (line, short, problem["text"]))
    expect(any("table" in line and "row 1, column 2" in line for line in lines), "no line places a problem in its cell: %s" % list(lines))
    for problem in problems:
        expect(commands.go_to_problem(doc, problem), "cannot go to %s" % problem["text"])
        chosen = doc.getCurrentController().getSelection().getByIndex(0).getString()
        expect(chosen == problem["text"], "going to %r selected %r" % (problem["text"], chosen))
    office.command(doc, "check")  # the whole command inside Writer (its dialog closes at once, headless)
    expect(snapshot(doc) == before, "checking changed the document")
    doc.close(True)


def case_fill(office):
    """Fill for a demo patient makes a new letter with the patient's name, in a window of its own,
    and its PDF; the template stays as it was."""
    from quillmarks_writer import commands
    if office.service is None:
        office.start_service()
    doc = office.new_document()
    add_text(doc, doc.getText(), [("Dear ", None), ("Patient.forename", 0xFF0000), (" ", None), ("Patient.surname", 0xFF0000)])
    doc.setModified(False)
    before = snapshot(doc)
    name = host_sql("select forename1 || ' ' || surname from patient where entity_id = 1")[0].strip()
    letter, path, pdf = commands.fill(doc, 1, True, office.desktop)
    text = letter.getText().getString()
    expect(name.lower() in text.lower(), "the letter says %r, not the name %r" % (text, name))
    expect("Patient." not in text, "the letter still holds Quillmarks: %r" % text)
    expect(not letter == doc and letter.getURL() == uno.systemPathToFileUrl(path), "the letter is not a document of its own")
    expect(os.path.getsize(pdf) > 1000 and open(pdf, "rb").read(5) == b"%PDF-", "no PDF of the letter")
    expect(snapshot(doc) == before, "filling changed the template")
    letter.close(True)
    doc.close(True)


def case_mark_ifs(office):
    """Mark Ifs highlights conditions and clauses in the builder's colours, in the main text and
    a table cell; Clear marks leaves the document as it was, highlighting of its own included."""
    from quillmarks_writer import ifmarks
    doc = office.new_document()
    body = doc.getText()
    red = 0xFF0000
    add_text(doc, body, [("Plan: ", None), ("If(Patient.age>60)", red), ("{", red), ("Review yearly", None), ("}", red),
                         ("(Patient.age>40)", red), ("{", red), ("Every two years", None), ("}", red),
                         ("{", red), ("As needed", None), ("}", red), (" done.", None)])
    new_paragraph(body)
    add_text(doc, body, [("Already highlighted", None)])
    own = body.createTextCursorByRange(body.getEnd())
    own.gotoStartOfParagraph(True)
    own.setPropertyValue("CharHighlight", 0x00FFFF)
    new_paragraph(body)
    table = add_table(doc, 1, 1)
    add_text(doc, table.getCellByName("A1"), [("If(Patient.sex=female)", red), ("{", red), ("She", None), ("}", red)])
    doc.setModified(False)
    before = snapshot(doc)

    office.command(doc, "markifs")
    paragraph = body.createEnumeration().nextElement()
    colours = {}
    portions = paragraph.createEnumeration()
    while portions.hasMoreElements():
        p = portions.nextElement()
        colours[p.getString()] = p.getPropertyValue("CharHighlight")
    expect(colours.get("Review yearly") == ifmarks.THEN[0], "the first clause is %r" % colours)
    expect(colours.get("Every two years") == ifmarks.THEN[1], "the second clause is %r" % colours)
    expect(colours.get("As needed") == ifmarks.ELSE[0], "the else clause is %r" % colours)
    expect(colours.get("If(Patient.age>60)") == ifmarks.CONDITION, "the head and condition are %r" % colours)
    expect(colours.get("(Patient.age>40)") == ifmarks.CONDITION, "the second condition is %r" % colours)
    expect(colours.get("Plan: ") in (-1, None) and colours.get(" done.") in (-1, None), "outside the construct: %r" % colours)
    cell = table.getCellByName("A1").getText().getString()
    shaded = table.getCellByName("A1").getText().createTextCursor()
    shaded.gotoEnd(False)
    shaded.goLeft(1, False)
    shaded.goLeft(3, True)
    expect(shaded.getString() == "She" and shaded.getPropertyValue("CharHighlight") == ifmarks.THEN[0],
           "the If in the cell %r is not marked" % cell)
    expect(snapshot(doc) != before, "Mark Ifs changed nothing")

    office.command(doc, "clearmarks")
    expect(snapshot(doc) == before, "Clear marks did not leave the document as it was")
    doc.close(True)


def case_colours_are_the_builders(office):
    """The extension's shadings are the builder's (server/builder/mark_ifs.h), in Writer's byte order."""
    import re
    from quillmarks_writer import ifmarks
    header = open(os.path.join(ARGS.source, "server", "builder", "mark_ifs.h")).read()

    def rgb(bgr):
        return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF)

    def constant(name):
        values = re.search(r"k%s(?:\[3\])?\s*=\s*\{?([0-9, ]+)\}?;" % name, header).group(1)
        return tuple(rgb(int(v)) for v in values.split(","))

    expect(constant("ShadeCondition") == (ifmarks.CONDITION,), "condition colour")
    expect(constant("ShadeFault") == (ifmarks.FAULT,), "fault colour")
    expect(constant("ShadeOpenClause") == (ifmarks.OPEN_CLAUSE,), "open clause colour")
    expect(constant("ShadeThen") == ifmarks.THEN, "then colours")
    expect(constant("ShadeElse") == ifmarks.ELSE, "else colours")


PROBE = '''
Function Probe(sMethod As String) As String
    Dim oQm As Object
    oQm = CreateUnoService("org.quillmarks.Quillmarks3")
    On Error GoTo Failed
    Select Case sMethod
    Case "run"
        Probe = oQm.QuillmarksRun(ThisComponent, 1)
    Case "running"
        Probe = CStr(oQm.IsServiceRunning())
    Case "file"
        Probe = CStr(oQm.AddToPtRecord(0, "388m.", "", "Filed by the probe", "", ""))
    End Select
    Exit Function
Failed:
    Probe = "error: " + Error$
End Function
'''


def case_macros(office):
    """A template's Basic macro reaches the service through the macro library: without the
    service it hears why and how to start it; with it, the example template's button macro files
    its entry and QuillmarksRun fills the open document."""
    url = uno.systemPathToFileUrl(ARGS.example)
    doc = office.desktop.loadComponentFromURL(url, "_blank", 0, (prop("MacroExecutionMode", 4),))
    doc.BasicLibraries.loadLibrary("Standard")
    doc.BasicLibraries.getByName("Standard").insertByName("Probe", PROBE)
    provider = doc.getScriptProvider()

    def script(name):
        return provider.getScript("vnd.sun.star.script:Standard.%s?language=Basic&location=document" % name)

    answer = script("Probe.Probe").invoke(("run",), (), ())[0]
    expect(answer.startswith("error: ") and "not running" in answer and "quillmarks3 serve" in answer,
           "without the service the macro hears %r" % answer)
    expect(script("Probe.Probe").invoke(("running",), (), ())[0] == "False", "the service is said to run")

    office.start_service()
    run([os.path.join(ARGS.bin, "quillmarks-host"), "select", os.path.join(WORK, "host"), "--patient", "3"])
    filed = script("Quillmarks.FileReview").invoke((), (), ())[0]
    expect(filed is True, "FileReview answered %r; the call itself answers %r" % (filed, script("Probe.Probe").invoke(("file",), (), ())[0]))
    rows = host_sql("select read_code from clinical where master_id = 3 and text = 'Medication review with the patient'")
    expect([r.strip() for r in rows] == ["388m."], "the host holds %r" % rows)

    letter = script("Probe.Probe").invoke(("run",), (), ())[0]
    expect(letter.endswith("-filled-1.docx") and os.path.exists(letter), "QuillmarksRun answered %r" % letter)
    doc.close(True)


def screenshot(path):
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    root = Gdk.get_default_root_window()
    shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    shot.savev(path, "png", [], [])


def take_screenshots(office, folder):
    """Writer with the Quillmarks toolbar and menu, then the Check template dialog over it."""
    from quillmarks_writer import commands, dialogs
    os.makedirs(folder, exist_ok=True)
    doc = damaged_template(office)
    frame = doc.getCurrentController().getFrame()
    window = frame.getContainerWindow()
    window.setPosSize(0, 0, 1400, 900, 15)
    window.setVisible(True)
    layout = frame.getPropertyValue("LayoutManager")
    toolbar = "private:resource/toolbar/addon_org.quillmarks.writer.toolbar"
    expect(layout.getElement(toolbar) is not None and layout.isElementVisible(toolbar), "no Quillmarks toolbar in Writer")
    expect(layout.isElementDocked(toolbar), "the Quillmarks toolbar floats")
    time.sleep(3)
    screenshot(os.path.join(folder, "writer-toolbar.png"))
    problems = commands.check_problems(doc)
    dialog = dialogs.check_dialog(office.ctx, doc, problems, doc.getTitle(), lambda p: commands.go_to_problem(doc, p))
    dialog.getControl("problems").selectItemPos(0, True)
    dialog.getModel().getByName("detail").Label = dialogs.problem_detail(problems[0])
    commands.go_to_problem(doc, problems[0])
    dialog.setVisible(True)
    time.sleep(3)
    screenshot(os.path.join(folder, "check-dialog.png"))
    dialog.setVisible(False)
    dialog.dispose()
    expect(os.path.getsize(os.path.join(folder, "check-dialog.png")) > 10000, "the screenshot is empty")
    doc.close(True)


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=60,
                          env=dict(os.environ)).stdout.strip()


def insert_through_the_builder(office, folder):
    """Insert Quillmark from the toolbar: the tag builder opens beside Writer, the author types a
    Quillmark and presses Enter (Insert), and it stands red at Writer's cursor."""
    from quillmarks_writer import document
    doc = office.new_document()
    body = doc.getText()
    add_text(doc, body, [("Dear ", None)])
    window = doc.getCurrentController().getFrame().getContainerWindow()
    window.setPosSize(0, 0, 1400, 900, 15)
    doc.getCurrentController().getViewCursor().gotoEnd(False)
    office.command(doc, "insert")
    helper = xdotool("search", "--sync", "--onlyvisible", "--name", "Helper").splitlines()
    expect(helper, "the tag builder did not open")
    xdotool("windowfocus", "--sync", helper[-1])
    xdotool("type", "--delay", "20", "Patient.surname")
    time.sleep(2)
    screenshot(os.path.join(folder, "builder-beside-writer.png"))
    xdotool("key", "Return")
    deadline = time.monotonic() + 30
    # The Quillmark and the space after it arrive as two insertions: wait for both.
    while body.getString() != "Dear Patient.surname " and time.monotonic() < deadline:
        time.sleep(0.5)
    expect(body.getString() == "Dear Patient.surname ", "after Insert the document says %r" % body.getString())
    mark = [s for s in document.story_texts(doc)][0]
    at = mark.string.index("Patient.surname")
    expect(all(mark.red[at:at + len("Patient.surname")]), "the inserted Quillmark is not in the marker red")
    doc.close(True)


def main():
    global ARGS, WORK
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--oxt", required=True)
    parser.add_argument("--example", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--screenshots")
    ARGS = parser.parse_args()
    for name in ("bin", "oxt", "example", "source", "screenshots"):
        if getattr(ARGS, name):
            setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    for tool in ("soffice", "unopkg", "dbus-daemon") + (("Xvfb", "xdotool") if ARGS.screenshots else ()):
        if not shutil.which(tool):
            print("writer extension test: %s is not installed, skipped" % tool, file=sys.stderr)
            return 77
    sys.path.insert(0, os.path.join(ARGS.source, "extension", "python", "pythonpath"))
    WORK = tempfile.mkdtemp(prefix="qm-writer-")
    office = None
    try:
        run([os.path.join(ARGS.bin, "quillmarks-host"), "create", os.path.join(WORK, "host"), "--patients", "8",
             "--today", "2026-01-01"])
        if ARGS.screenshots:
            office = Office(display=True)
            office.start_service()
            def case_screenshots(o):
                take_screenshots(o, ARGS.screenshots)

            def case_insert_through_the_builder(o):
                insert_through_the_builder(o, ARGS.screenshots)
            cases = [case_screenshots, case_insert_through_the_builder]
        else:
            office = Office()
            cases = [case_installed, case_colours_are_the_builders, case_insert_and_mark, case_check, case_mark_ifs,
                     case_macros, case_fill]
        for case in cases:
            name = getattr(case, "__name__", "screenshots")
            started = time.monotonic()
            try:
                case(office)
                print("ok    %s (%.1f s)" % (name, time.monotonic() - started))
            except Exception:
                FAILURES.append(name)
                print("FAIL  %s\n%s" % (name, traceback.format_exc()))
    finally:
        if office is not None:
            office.close()
        shutil.rmtree(WORK, ignore_errors=True)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
