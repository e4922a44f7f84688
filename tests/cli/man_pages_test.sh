#!/usr/bin/env bash
# The man pages are written by hand; this holds them to the programs: every command and option
# a --help names is described, every setting it names is under ENVIRONMENT, and each page
# renders without warnings within 80 columns.
# usage: man_pages_test.sh BUILD_DIR
set -euo pipefail
build=$1
command -v man >/dev/null || { echo "man pages test: man is not installed, skipped" >&2; exit 77; }
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
failures=0
fail() { echo "man pages test: $*" >&2; failures=$((failures + 1)); }

# The words a help text names: options (--x, -x) and settings (QUILLMARKS_*).
options_in() { grep -oE '(^|[ [(|,])--?[a-z][a-z0-9-]*' | sed -E 's/^[ [(|,]//' | sort -u; }
settings_in() { grep -oE 'QUILLMARKS_[A-Z_]+' | sort -u; }

for program in quillmarks3 quillmarks-host moodquest activitystub; do
  page=$build/man/$program.1
  [ -s "$page" ] || { fail "$page was not made"; continue; }
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "$program.1 does not render"
  [ -z "$warnings" ] || fail "$program.1 renders with warnings: $warnings"
  wide=$(MANWIDTH=80 man -l "$page" 2>/dev/null | perl -CS -lne 'print if length > 80' | head -3)
  [ -z "$wide" ] || fail "$program.1 has lines over 80 columns: $wide"
  for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' 'SEE ALSO'; do
    grep -q "^\.SH \"\?$section\"\?\$" "$page" || fail "$program.1 has no $section section"
  done
  grep -q '@QM_VERSION@' "$page" && fail "$program.1 kept its version placeholder"
  # Roff writes a dash as \-; the page as plain words, for comparing with --help.
  words=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$page")
  environment=$(awk '/^\.SH ENVIRONMENT/{on=1; next} /^\.SH/{on=0} on' "$page")

  helps=("$("$build/bin/$program" --help)")
  commands=$(printf '%s\n' "${helps[0]}" | awk '/^Commands:/{on=1; next} on && /^  [a-z]/{print $1} on && /^$/{on=0}')
  for command in $commands; do
    grep -qx "\.SS $(sed 's/-/\\\\-/g' <<<"$command")" "$page" || fail "$program.1 does not describe '$command'"
    helps+=("$("$build/bin/$program" "$command" --help)") || fail "$program $command --help failed"
  done
  for help in "${helps[@]}"; do
    for option in $(options_in <<<"$help"); do
      grep -qE -- "(^|[^a-z-])$option([^a-z0-9-]|\$)" <<<"$words" || fail "$program.1 does not name $option"
    done
    for setting in $(settings_in <<<"$help"); do
      [ "$setting" = QUILLMARKS_SPREADSHEET_CAPTION ] && continue  # handed to a workbook, not read
      grep -q "$setting" <<<"$environment" || fail "$program.1 has no $setting under ENVIRONMENT"
    done
  done
done
exit $((failures > 0))
