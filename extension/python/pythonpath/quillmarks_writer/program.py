"""The quillmarks3 program, as the extension starts it: always with an argument list (never a
shell), and only with paths the extension made itself, never with text from the document."""

import json
import os
import shutil
import subprocess

# Exit statuses of quillmarks3 check.
CHECK_CLEAN = 0
CHECK_PROBLEMS = 4


class ProgramError(Exception):
    """quillmarks3 is missing, or refused; the message is for the author."""


def program_path():
    """QUILLMARKS3 names the program (a build tree, a test); otherwise it is found on the PATH,
    then in the usual install places, as Writer started from a desktop menu may have a short PATH."""
    named = os.environ.get("QUILLMARKS3")
    if named:
        if os.access(named, os.X_OK):
            return named
        raise ProgramError("QUILLMARKS3 names %s, which is not a program that can run." % named)
    found = shutil.which("quillmarks3")
    if found:
        return found
    for folder in ("/usr/bin", "/usr/local/bin"):
        candidate = os.path.join(folder, "quillmarks3")
        if os.access(candidate, os.X_OK):
            return candidate
    raise ProgramError("quillmarks3 is not installed (it is not on the PATH). Install Quillmarks, "
                       "or set QUILLMARKS3 to the program before starting Writer.")


def _run(args, timeout):
    try:
        return subprocess.run([program_path()] + args, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout, check=False)
    except subprocess.TimeoutExpired:
        raise ProgramError("quillmarks3 %s did not finish within %d seconds." % (args[0], timeout))
    except OSError as e:
        raise ProgramError("quillmarks3 could not start: %s" % e.strerror)


def _refusal(done):
    text = done.stderr.decode("utf-8", "replace").strip()
    return text.splitlines()[-1] if text else "quillmarks3 ended with status %d." % done.returncode


def check_template(path, timeout=120):
    """The problems `quillmarks3 check` finds in the template file at `path`, as its JSON gives
    them (code, story, paragraph, cell, text, excerpt, kind, message, suggestions)."""
    done = _run(["check", path, "--format", "json"], timeout)
    if done.returncode not in (CHECK_CLEAN, CHECK_PROBLEMS):
        raise ProgramError(_refusal(done))
    try:
        problems = json.loads(done.stdout.decode("utf-8"))
    except ValueError:
        raise ProgramError("quillmarks3 check answered something that is not its problem list.")
    return problems if isinstance(problems, list) else []


def compose_quillmark(template_path, timeout=None):
    """Shows the tag builder over the template at `template_path` and answers the Quillmark the
    author composed and chose to Insert, or "" when the builder was closed without one."""
    done = _run(["builder", template_path, "--compose"], timeout)
    if done.returncode != 0:
        raise ProgramError(_refusal(done))
    return done.stdout.decode("utf-8").rstrip("\r\n")
