"""Quillmarks in LibreOffice Writer: the extension's commands and the macro library."""
