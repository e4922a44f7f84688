"""The extension's windows, built from UNO control models so that a test can read a dialog's
model without showing it."""

import uno
import unohelper
from com.sun.star.awt import XActionListener, XItemListener

# PushButtonType
STANDARD, OK, CANCEL = 0, 1, 2
TITLE = "Quillmarks"


def _add(model, kind, name, x, y, width, height, **values):
    control = model.createInstance("com.sun.star.awt.UnoControl%sModel" % kind)
    control.PositionX, control.PositionY, control.Width, control.Height = x, y, width, height
    for key, value in values.items():
        setattr(control, key, value)
    model.insertByName(name, control)
    return control


def _dialog_model(ctx, title, width, height):
    model = ctx.ServiceManager.createInstanceWithContext("com.sun.star.awt.UnoControlDialogModel", ctx)
    model.Title, model.Width, model.Height = title, width, height
    return model


def make_dialog(ctx, model, parent=None):
    dialog = ctx.ServiceManager.createInstanceWithContext("com.sun.star.awt.UnoControlDialog", ctx)
    dialog.setModel(model)
    toolkit = ctx.ServiceManager.createInstanceWithContext("com.sun.star.awt.Toolkit", ctx)
    dialog.createPeer(toolkit, parent)
    return dialog


def parent_window(doc):
    try:
        return doc.getCurrentController().getFrame().getContainerWindow()
    except Exception:
        return None


def message(ctx, doc, text, error=False, question=False):
    """A message box over the document's window; with `question`, answers whether Yes was chosen."""
    from com.sun.star.awt.MessageBoxType import ERRORBOX, INFOBOX, QUERYBOX
    from com.sun.star.awt.MessageBoxButtons import BUTTONS_OK, BUTTONS_YES_NO
    toolkit = ctx.ServiceManager.createInstanceWithContext("com.sun.star.awt.Toolkit", ctx)
    kind = QUERYBOX if question else (ERRORBOX if error else INFOBOX)
    box = toolkit.createMessageBox(parent_window(doc), kind, BUTTONS_YES_NO if question else BUTTONS_OK, TITLE, text)
    answer = box.execute()
    box.dispose()
    return answer == 2  # MessageBoxResults.YES


# ---------------------------------------------------------------------------- Check template

def where(problem):
    """Where a problem stands, in an author's words."""
    parts = [problem.get("story") or "main text"]
    cell = problem.get("cell")
    if cell:
        table = cell.get("table")
        parts.append("%srow %s, column %s" % ("table %s, " % table if table else "table, ", cell.get("row"), cell.get("column")))
    elif problem.get("paragraph"):
        parts.append("paragraph %s" % problem["paragraph"])
    return ", ".join(parts)


def problem_line(problem):
    """One line of the list: the Quillmark, what is wrong in short (the message up to its
    first colon; the whole message is shown below the list), and where it stands."""
    message = problem.get("message") or problem.get("code") or ""
    return "%s  -  %s  (%s)" % (problem.get("text") or "", message.split(": ")[0], where(problem))


def problem_detail(problem):
    lines = [problem.get("message") or ""]
    if problem.get("excerpt"):
        lines.append("In: %s" % problem["excerpt"])
    if problem.get("suggestions"):
        lines.append("Perhaps: %s" % ", ".join(problem["suggestions"]))
    return "\n".join(line for line in lines if line)


def check_dialog_model(ctx, problems, template_name):
    """The Check template dialog: the problems one a line; the chosen one's text, place and
    suggestions below; Go to and Close."""
    count = len(problems)
    model = _dialog_model(ctx, "Check template: %s" % template_name, 420, 214)
    _add(model, "FixedText", "summary", 6, 6, 408, 10, NoLabel=True,
         Label="%d problem%s found. Choose one to go to its Quillmark." % (count, "" if count == 1 else "s"))
    _add(model, "ListBox", "problems", 6, 18, 408, 110,
         StringItemList=tuple(problem_line(p) for p in problems), Border=1, MultiSelection=False)
    _add(model, "FixedText", "detail", 6, 132, 408, 56, MultiLine=True, NoLabel=True, Label="", Border=1)
    _add(model, "Button", "goto", 300, 194, 54, 14, Label="Go to", PushButtonType=STANDARD, DefaultButton=True)
    _add(model, "Button", "close", 360, 194, 54, 14, Label="Close", PushButtonType=CANCEL)
    return model


class _ProblemChooser(unohelper.Base, XItemListener, XActionListener):
    def __init__(self, dialog, problems, go_to):
        self.dialog = dialog
        self.problems = problems
        self.go_to = go_to

    def _chosen(self):
        index = self.dialog.getControl("problems").getSelectedItemPos()
        return self.problems[index] if 0 <= index < len(self.problems) else None

    def itemStateChanged(self, event):
        problem = self._chosen()
        if problem is not None:
            self.dialog.getModel().getByName("detail").Label = problem_detail(problem)
            self.go_to(problem)

    def actionPerformed(self, event):
        problem = self._chosen()
        if problem is not None:
            self.go_to(problem)

    def disposing(self, event):
        pass


def check_dialog(ctx, doc, problems, template_name, go_to):
    """The dialog with its listeners: choosing a problem (or Go to) calls `go_to(problem)`."""
    dialog = make_dialog(ctx, check_dialog_model(ctx, problems, template_name), parent_window(doc))
    chooser = _ProblemChooser(dialog, problems, go_to)
    dialog.getControl("problems").addItemListener(chooser)
    dialog.getControl("goto").addActionListener(chooser)
    return dialog


# ---------------------------------------------------------------------------- Fill for patient

def fill_dialog_model(ctx):
    model = _dialog_model(ctx, "Fill for patient", 220, 82)
    _add(model, "FixedText", "label", 6, 8, 208, 10, Label="Patient ID (leave blank for the patient selected in Nelvia):")
    _add(model, "NumericField", "patient", 6, 20, 80, 12, DecimalAccuracy=0, ValueMin=0, ValueMax=2147483647,
         StrictFormat=True, Spin=False, Border=1)
    _add(model, "CheckBox", "pdf", 6, 38, 208, 10, Label="Also make a PDF of the letter and open it", State=0)
    _add(model, "Button", "ok", 100, 62, 54, 14, Label="Fill", PushButtonType=OK, DefaultButton=True)
    _add(model, "Button", "cancel", 160, 62, 54, 14, Label="Cancel", PushButtonType=CANCEL)
    return model


def ask_fill(ctx, doc):
    """(patient, pdf) as chosen, patient 0 for the host's selected one; None when cancelled."""
    model = fill_dialog_model(ctx)
    dialog = make_dialog(ctx, model, parent_window(doc))
    try:
        if dialog.execute() != OK:
            return None
        text = dialog.getControl("patient").getText().strip()
        patient = int(model.getByName("patient").Value) if text else 0
        return patient, model.getByName("pdf").State == 1
    finally:
        dialog.dispose()
