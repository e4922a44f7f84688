// Object code of the automation layer; the pieces live in their own files.
