"""The Writer document as the extension sees it: its stories (main text, table cells, headers,
footers, text boxes) as runs of characters, the marker colour, and saved copies for the
service. Everything here works as well in Writer's own Python as from a script over a UNO
bridge."""

import os
import re

import uno
from com.sun.star.beans import PropertyValue

MARKER_RED = 0xFF0000
NO_COLOUR = -1  # Writer's "automatic" / "no highlighting"

# How the saved copy is written: the template kinds quillmarks3 reads.
DOCX_FILTER = "MS Word 2007 XML"


def properties(**values):
    out = []
    for name, value in values.items():
        p = PropertyValue()
        p.Name = name
        p.Value = value
        out.append(p)
    return tuple(out)


def _supports(obj, service):
    try:
        return obj.supportsService(service)
    except Exception:
        return False


# ---------------------------------------------------------------------------- saved copies

def copy_name(doc):
    """The saved copy's file name: the document's own name when it has one (so that a letter
    filled from it is named after the template), made of plain characters, as .docx."""
    url = doc.getURL()
    base = os.path.splitext(os.path.basename(uno.fileUrlToSystemPath(url)))[0] if url else ""
    base = re.sub(r"[^A-Za-z0-9._-]+", "_", base).strip("._") or "template"
    return base[:80] + ".docx"


def save_copy(doc, folder):
    """Writes the document as it is now, unsaved changes included, to a .docx in `folder`, and
    answers its path. The document itself, its name and its modified state stay as they were."""
    path = os.path.join(folder, copy_name(doc))
    doc.storeToURL(uno.systemPathToFileUrl(path), properties(FilterName=DOCX_FILTER, Overwrite=True))
    return path


# ---------------------------------------------------------------------------- stories

HEADER_FOOTER_TEXTS = (
    ("header", "HeaderIsOn", ("HeaderText", "HeaderTextFirst", "HeaderTextLeft")),
    ("footer", "FooterIsOn", ("FooterText", "FooterTextFirst", "FooterTextLeft")),
)


def stories(doc):
    """Every text of the document that can hold Quillmarks, as (kind, XText): the main text, the
    headers and footers of the page styles in use, and the text boxes. Table cells belong to the
    text their table stands in; see paragraphs()."""
    found = [("main text", doc.getText())]
    seen = []
    styles = doc.getStyleFamilies().getByName("PageStyles")
    for name in styles.getElementNames():
        style = styles.getByName(name)
        if not style.isInUse():
            continue
        for kind, switch, props in HEADER_FOOTER_TEXTS:
            if not style.getPropertyValue(switch):
                continue
            for prop in props:
                try:
                    text = style.getPropertyValue(prop)
                except Exception:
                    continue
                if text is None or any(text == other for other in seen):
                    continue
                seen.append(text)
                found.append((kind, text))
    frames = doc.getTextFrames()
    for name in frames.getElementNames():
        found.append(("text box", frames.getByName(name).getText()))
    return found


def _parts(text):
    """The text's own paragraphs and its tables' cells in reading order (a table's cells row by
    row), as ("paragraph", paragraph) or ("cell", cell)."""
    enum = text.createEnumeration()
    while enum.hasMoreElements():
        element = enum.nextElement()
        if _supports(element, "com.sun.star.text.TextTable"):
            for cell_name in _cell_names(element):
                yield "cell", element.getCellByName(cell_name)
        elif _supports(element, "com.sun.star.text.Paragraph"):
            yield "paragraph", element


def paragraphs(text):
    """The paragraphs of a text in reading order, those of its tables' cells included, as (XText
    the paragraph belongs to, paragraph)."""
    out = []
    for kind, part in _parts(text):
        if kind == "cell":
            out.extend(paragraphs(part))
        else:
            out.append((text, part))
    return out


def _cell_key(name):
    letters = re.match(r"[A-Za-z]+", name).group(0)
    rest = name[len(letters):]
    column = 0
    for ch in letters:
        column = column * 52 + (ord(ch) - (ord("A") if ch.isupper() else ord("a") - 26)) + 1
    return ([int(part) for part in rest.split(".") if part.isdigit()] or [0], column)


def _cell_names(table):
    # Cell names are "A1", "B1", ... (a split cell "A1.1.1"): row first, then column.
    return sorted(table.getCellNames(), key=_cell_key)


def cursor_at(text, paragraph, offset):
    cursor = text.createTextCursorByRange(paragraph.getStart())
    if offset:
        cursor.goRight(offset, False)
    return cursor


class Story:
    """One text as a string with a colour and a highlight per character, and the way back from a
    position to the document. Paragraphs end in "\\n", which is never red. Only characters of
    the text's own paragraphs count, so a construct never runs from one cell into the next."""

    def __init__(self, text, own_paragraphs):
        self.text = text
        self.paragraphs = own_paragraphs
        self.chars = []
        self.red = []
        self.highlight = []
        self.places = []  # (paragraph index, offset) of each character
        for index, paragraph in enumerate(own_paragraphs):
            offset = 0
            portions = paragraph.createEnumeration()
            while portions.hasMoreElements():
                portion = portions.nextElement()
                piece = portion.getString()
                if not piece:
                    continue
                colour = portion.getPropertyValue("CharColor")
                highlight = portion.getPropertyValue("CharHighlight")
                for ch in piece:
                    self.chars.append(ch)
                    self.red.append(colour == MARKER_RED)
                    self.highlight.append(highlight)
                    self.places.append((index, offset))
                    offset += 1
            self.chars.append("\n")
            self.red.append(False)
            self.highlight.append(NO_COLOUR)
            self.places.append((index, offset))
        self.string = "".join(self.chars)

    def range(self, start, end):
        """A cursor selecting the characters [start, end)."""
        p0, o0 = self.places[start]
        cursor = cursor_at(self.text, self.paragraphs[p0], o0)
        p1, o1 = self.places[end - 1]
        last = cursor_at(self.text, self.paragraphs[p1], o1)
        if self.chars[end - 1] != "\n":
            last.goRight(1, False)
        cursor.gotoRange(last.getEnd(), True)
        return cursor


def story_texts(doc):
    """Every text whose own paragraphs make one Story: each story of stories(), and each table
    cell on its own."""
    out = []

    def add(text):
        own = []
        for kind, part in _parts(text):
            if kind == "cell":
                add(part)
            else:
                own.append(part)
        out.append(Story(text, own))

    for _, text in stories(doc):
        add(text)
    return out


# ---------------------------------------------------------------------------- editing

class UndoStep:
    """One undo step for an action of the extension, however many edits it makes."""

    def __init__(self, doc, title):
        self.manager = doc.getUndoManager()
        self.title = title

    def __enter__(self):
        self.manager.enterUndoContext(self.title)
        return self

    def __exit__(self, *exc):
        self.manager.leaveUndoContext()
        return False


def insert_quillmark(doc, quillmark):
    """Puts `quillmark` in the marker red in place of the selection at Writer's cursor (in the
    main text, a table cell, a header or footer, a text box), then a space in the colour that was
    there, the cursor after it."""
    if not quillmark:
        return False
    view = doc.getCurrentController().getViewCursor()
    text = view.getText()
    cursor = text.createTextCursorByRange(view)
    colour = cursor.getPropertyValue("CharColor")
    with UndoStep(doc, "Insert Quillmark"):
        text.insertString(cursor, quillmark, True)
        cursor.setPropertyValue("CharColor", MARKER_RED)
        cursor.collapseToEnd()
        text.insertString(cursor, " ", True)
        cursor.setPropertyValue("CharColor", colour)
        cursor.collapseToEnd()
    view.gotoRange(cursor, False)
    return True


def mark_selection(doc):
    """Turns the selected text the marker red exactly. Answers how many ranges it coloured."""
    selection = doc.getCurrentController().getSelection()
    ranges = []
    if selection is not None and _supports(selection, "com.sun.star.text.TextRanges"):
        ranges = [selection.getByIndex(i) for i in range(selection.getCount())]
    elif selection is not None and hasattr(selection, "setPropertyValue"):
        ranges = [selection]  # selected table cells
    ranges = [r for r in ranges if not hasattr(r, "getString") or r.getString()]
    if not ranges:
        return 0
    with UndoStep(doc, "Mark as Quillmark"):
        for r in ranges:
            r.setPropertyValue("CharColor", MARKER_RED)
    return len(ranges)


# ---------------------------------------------------------------------------- finding a problem

def story_kind(story_name):
    """The kind of stories() a check's story name falls under."""
    name = story_name or ""
    for kind in ("header", "footer", "text box"):
        if kind in name:
            return kind
    return "main text" if name.startswith("main text") or not name else None


def find_problem(doc, problem):
    """A range holding the problem's Quillmark: in the paragraph the check names, counted over
    the story's paragraphs (those in tables too), when it is there; else the first place in a
    story of the same kind that holds the text. None when it is nowhere."""
    wanted = problem.get("text") or problem.get("quillmark") or ""
    if not wanted:
        return None
    kind = story_kind(problem.get("story"))
    number = problem.get("paragraph") or 0
    fallback = None
    for story, text in stories(doc):
        if kind is not None and story != kind:
            continue
        for index, (owner, paragraph) in enumerate(paragraphs(text), start=1):
            at = paragraph.getString().find(wanted)
            if at < 0:
                continue
            cursor = cursor_at(owner, paragraph, at)
            cursor.goRight(len(wanted), True)
            if index == number:
                return cursor
            if fallback is None:
                fallback = cursor
    return fallback


def select(doc, text_range):
    doc.getCurrentController().select(text_range)
