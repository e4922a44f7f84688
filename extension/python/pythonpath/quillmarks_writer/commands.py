"""The commands of the Quillmarks menu and toolbar. Only Insert, Mark as Quillmark and Mark Ifs /
Clear marks change the open document, each when the author chooses it and as one undo step;
Check and Fill work on a saved copy, and a fill is always a new letter in a window of its own."""

import os
import shutil
import tempfile
import threading

import uno

from quillmarks_writer import bus, dialogs, document, ifmarks, program


def letters_folder():
    """Where filled letters go: a new folder for each fill under the user's cache, so that no
    letter is ever written over another."""
    base = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "quillmarks", "letters")
    os.makedirs(base, mode=0o700, exist_ok=True)
    return tempfile.mkdtemp(prefix="letter-", dir=base)


def title(doc):
    try:
        return doc.getTitle()
    except Exception:
        return "template"


# ---------------------------------------------------------------------------- Check template

def check_problems(doc):
    """The problems of the document as it is now (through a saved copy)."""
    folder = tempfile.mkdtemp(prefix="quillmarks-check-")
    try:
        return program.check_template(document.save_copy(doc, folder))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def go_to_problem(doc, problem):
    found = document.find_problem(doc, problem)
    if found is not None:
        document.select(doc, found)
    return found is not None


def check(ctx, doc):
    problems = check_problems(doc)
    if not problems:
        dialogs.message(ctx, doc, "%s: no problems. Every Quillmark reads as a run will read it." % title(doc))
        return problems
    dialog = dialogs.check_dialog(ctx, doc, problems, title(doc), lambda p: go_to_problem(doc, p))
    dialog.execute()
    dialog.dispose()
    return problems


# ---------------------------------------------------------------------------- Fill for patient

def fill_copy(doc, patient):
    """Fills the document as it is now for `patient` through the service: a copy in a letters
    folder of its own, where the letter stays. Answers the letter's path."""
    copy = document.save_copy(doc, letters_folder())
    try:
        return bus.quillmarks_run(copy, patient)
    finally:
        os.remove(copy)


def fill(doc, patient, pdf=False, desktop=None, ctx=None):
    """Fills a saved copy of the document for `patient` (0: the host's selected patient) through
    the service, opens the letter in a new window and, when asked, its PDF. Answers (letter
    component, letter path, pdf path or None)."""
    letter = fill_copy(doc, patient)
    letter_doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(letter), "_blank", 0, ())
    pdf_path = None
    if pdf:
        pdf_path = os.path.splitext(letter)[0] + ".pdf"
        letter_doc.storeToURL(uno.systemPathToFileUrl(pdf_path), document.properties(FilterName="writer_pdf_Export"))
        if ctx is not None:
            shell = ctx.ServiceManager.createInstanceWithContext("com.sun.star.system.SystemShellExecute", ctx)
            shell.execute(uno.systemPathToFileUrl(pdf_path), "", 0)
    return letter_doc, letter, pdf_path


def with_service(ctx, doc, action):
    """Runs `action`; when the service is not running, offers to start it and tries once more."""
    try:
        return action()
    except bus.ServiceError as e:
        if not e.not_running:
            raise
        if not dialogs.message(ctx, doc, e.message + "\n\nStart the Quillmarks service now?", question=True):
            return None
        if not bus.start_service(program.program_path()):
            raise bus.ServiceError("The Quillmarks service did not start. Try 'quillmarks3 serve' in a terminal to see why.")
        return action()


def fill_command(ctx, doc, desktop):
    chosen = dialogs.ask_fill(ctx, doc)
    if chosen is None:
        return None
    patient, pdf = chosen
    return with_service(ctx, doc, lambda: fill(doc, patient, pdf, desktop, ctx))


# ---------------------------------------------------------------------------- Insert Quillmark

def insert_command(ctx, doc):
    """The tag builder over a saved copy (so that its Test fills this template as it is now);
    what the author Inserts there goes in at Writer's cursor. Writer stays usable meanwhile."""
    folder = tempfile.mkdtemp(prefix="quillmarks-builder-")
    copy = document.save_copy(doc, folder)

    def compose():
        try:
            quillmark = program.compose_quillmark(copy)
            if quillmark:
                document.insert_quillmark(doc, quillmark)
        except Exception as e:  # the author hears of it; Writer carries on
            dialogs.message(ctx, doc, str(e), error=True)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    threading.Thread(target=compose, name="quillmarks-builder", daemon=True).start()


# ---------------------------------------------------------------------------- dispatch

def run(ctx, command):
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    doc = desktop.getCurrentComponent()
    if doc is None or not doc.supportsService("com.sun.star.text.TextDocument"):
        return
    try:
        if command == "insert":
            insert_command(ctx, doc)
        elif command == "mark":
            if not document.mark_selection(doc):
                dialogs.message(ctx, doc, "Select the text of the Quillmark first.")
        elif command == "check":
            check(ctx, doc)
        elif command == "fill":
            fill_command(ctx, doc, desktop)
        elif command == "markifs":
            if not ifmarks.mark_ifs(doc):
                dialogs.message(ctx, doc, "The document has no If constructs to mark.")
        elif command == "clearmarks":
            ifmarks.clear_marks(doc)
    except (bus.ServiceError, program.ProgramError) as e:
        dialogs.message(ctx, doc, str(e), error=True)
    except Exception as e:
        dialogs.message(ctx, doc, "Quillmarks could not do that: %s" % e, error=True)
