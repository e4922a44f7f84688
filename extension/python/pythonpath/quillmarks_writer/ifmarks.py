"""Mark Ifs in Writer: every If construct's conditions and clauses highlighted in the tag
builder's colours, and Clear marks, which takes them away again. A construct is read as a run
reads it: "If(" in the marker red, then from its "(" each group in turn, a condition closing
at the red ")" that balances its "(", a clause at the red "}" that balances its "{", the next
group opened by the character right after the last one in any colour."""

from quillmarks_writer import document

# The builder's shadings (server/builder/mark_ifs.h), as Writer's colours (red in the high byte).
CONDITION = 0xFFFF00     # yellow
FAULT = 0x808000         # olive: a condition without its ")"
OPEN_CLAUSE = 0x800080   # purple: a clause without its "}"
THEN = (0x00FF00, 0x008000, 0x339966)
ELSE = (0xFF99CC, 0xFF00FF, 0xCC99FF)
BUILDER_COLOURS = frozenset((CONDITION, FAULT, OPEN_CLAUSE) + THEN + ELSE)


def _closing(story, start, opening, closing, stopper):
    """Just after the red `closing` mark that balances the `opening` mark at `start`, or None:
    none left, or `stopper` met first."""
    s = story.string
    j = start
    while True:
        j = s.find(closing, j + 1)
        while j >= 0 and not story.red[j]:
            j = s.find(closing, j + 1)
        if j < 0:
            return None
        text = s[start:j + 1]
        if stopper and stopper in text:
            return None
        if text.count(opening) == text.count(closing):
            return j + 1


def construct_shadings(story, head):
    """The shadings of the construct whose red "If(" starts at `head`: (start, end, colour)."""
    s = story.string
    rows = []  # [condition start, clause start, clause end]
    shadings = [(head, head + 3, CONDITION)]
    current = -1
    pos = head + 2
    while pos < len(s):
        mark = s[pos]
        if mark == "(":
            current += 1
            if current >= len(rows):
                rows.append([None, None, None])
            rows[current][0] = pos
            end = _closing(story, pos, "(", ")", "{")
            if end is None:
                shadings.append((pos, pos + 1, FAULT))
                return shadings
            rows[current][1] = end
            pos = end
        elif mark == "{":
            if current < 0:
                current = 0
                rows.append([None, None, None])
            if rows[current][2] is not None:
                rows.append([None, None, None])
                current += 1
            rows[current][1] = pos
            end = _closing(story, pos, "{", "}", None)
            if end is None:
                shadings.append((pos, pos + 1, OPEN_CLAUSE))
                return shadings
            rows[current][2] = end
            pos = end
        elif mark == "%":
            pos += 1
        else:
            break
    count = len(rows)
    for i, (condition, clause, clause_end) in enumerate(rows):
        if condition is not None:
            shadings.append((condition, clause, CONDITION))
        if clause is not None and clause_end is not None:
            colour = THEN[i % 3] if condition is not None else ELSE[(count - 1 - i) % 3]
            shadings.append((clause, clause_end, colour))
    return shadings


def if_heads(story):
    s = story.string
    at = s.find("If(")
    while at >= 0:
        if all(story.red[at:at + 3]):
            yield at
        at = s.find("If(", at + 1)


class Marks:
    """What Mark Ifs changed in one document, so that Clear marks puts back exactly what was there."""

    def __init__(self, modified):
        self.modified = modified
        self.runs = []  # (story index, start, end, highlight before)
        self.texts = []  # each story's string when marked


# Marks by document (its RuntimeUID), while Writer runs.
_marks = {}


def _runs_before(story, start, end):
    run_start = start
    for i in range(start + 1, end + 1):
        if i == end or story.highlight[i] != story.highlight[run_start]:
            yield run_start, i, story.highlight[run_start]
            run_start = i


def mark_ifs(doc):
    """Highlights every If construct of the document; answers how many it marked. A second Mark
    Ifs first clears the first one's."""
    if _key(doc) in _marks:
        clear_marks(doc)
    marks = Marks(doc.isModified())
    stories = document.story_texts(doc)
    marks.texts = [story.string for story in stories]
    constructs = 0
    with document.UndoStep(doc, "Mark Ifs"):
        for index, story in enumerate(stories):
            for head in list(if_heads(story)):
                constructs += 1
                for start, end, colour in construct_shadings(story, head):
                    if end <= start:
                        continue
                    for a, b, before in _runs_before(story, start, end):
                        marks.runs.append((index, a, b, before))
                    story.range(start, end).setPropertyValue("CharHighlight", colour)
                    # A nested construct shades over its clause: what it finds before is this one's.
                    for i in range(start, end):
                        story.highlight[i] = colour
    if constructs:
        _marks[_key(doc)] = marks
    elif not marks.modified:
        doc.setModified(False)
    return constructs


def clear_marks(doc):
    """Takes Mark Ifs' highlighting away. When the text is as it was marked, every character
    gets back the highlighting it had (and the document its unmodified state); otherwise any
    highlighting in a builder colour goes."""
    marks = _marks.pop(_key(doc), None)
    stories = document.story_texts(doc)
    with document.UndoStep(doc, "Clear marks"):
        if marks is not None and [s.string for s in stories] == marks.texts:
            for index, start, end, before in reversed(marks.runs):
                stories[index].range(start, end).setPropertyValue("CharHighlight", before)
            if not marks.modified:
                doc.setModified(False)
            return True
        cleared = False
        for story in stories:
            for a, b, colour in _runs_before(story, 0, len(story.string)):
                if colour in BUILDER_COLOURS:
                    story.range(a, b).setPropertyValue("CharHighlight", document.NO_COLOUR)
                    cleared = True
        return cleared


def _key(doc):
    return doc.getPropertyValue("RuntimeUID")
