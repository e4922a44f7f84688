#!/bin/sh
# Stands in for the spreadsheet program: records its arguments (one a line) and the caption
# it was handed, into the file named by QM_RECORD_FILE, then leaves.
out="${QM_RECORD_FILE:?}"
{
  echo "caption=${QUILLMARKS_SPREADSHEET_CAPTION-<unset>}"
  for a in "$@"; do echo "arg=$a"; done
} > "$out.tmp"
mv "$out.tmp" "$out"
