#!/usr/bin/env bash
# usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }
# Without the tools that make and read the man pages and the package, this test cannot say
# anything: it is skipped (CTest shows it), never passed.
for tool in dpkg-shlibdeps dpkg-deb lintian desktop-file-validate appstreamcli dbus-daemon dbus-send man; do
  command -v "$tool" >/dev/null || { echo "install test: $tool is not installed, skipped" >&2; exit 77; }
done

cmake --install "$build" --prefix "$tmp/usr" >/dev/null
for program in quillmarks3 quillmarks-host moodquest activitystub; do
  [ -x "$tmp/usr/bin/$program" ] || fail "$program was not installed"
  got=$(env -i PATH=/usr/bin:/bin "$tmp/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$got" = "$program $version" ] || fail "$program --version said '$got'"
  [ -s "$tmp/usr/share/man/man1/$program.1.gz" ] || fail "no man page for $program"
  warnings=$(MANWIDTH=80 man --warnings -l "$tmp/usr/share/man/man1/$program.1.gz" 2>&1 >/dev/null) ||
    fail "the man page of $program does not render"
  [ -z "$warnings" ] || fail "the man page of $program renders with warnings: $warnings"
done
# The programs with commands describe each command in their page.
zgrep -q '^\.SS run$' "$tmp/usr/share/man/man1/quillmarks3.1.gz" || fail "the quillmarks3 man page lacks its commands"
zgrep -q '^\.SS create$' "$tmp/usr/share/man/man1/quillmarks-host.1.gz" || fail "the quillmarks-host man page lacks its commands"
for f in share/bash-completion/completions/quillmarks3 share/bash-completion/completions/quillmarks-host \
         share/applications/moodquest.desktop share/applications/quillmarks-builder.desktop share/quillmarks/schema.sql share/quillmarks/examples/referral.docx \
         share/doc/quillmarks/README.md share/doc/quillmarks/copyright share/doc/quillmarks/changelog.gz \
         share/icons/hicolor/scalable/apps/quillmarks.svg share/icons/hicolor/scalable/apps/moodquest.svg \
         share/dbus-1/services/org.quillmarks.Quillmarks3.service; do
  [ -s "$tmp/usr/$f" ] || fail "$f was not installed"
done
bash -n "$tmp/usr/share/bash-completion/completions/quillmarks3" || fail "completion script does not parse"
for entry in "$tmp"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" >/dev/null || fail "$(basename "$entry") is not a valid desktop entry"
  grep -q '^Icon=' "$entry" || fail "$(basename "$entry") names no icon"
done
for info in "$tmp"/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$info" >/dev/null 2>&1 || fail "$(basename "$info") is not valid AppStream metadata"
done
# Completion keeps a file name with spaces whole (the shipped examples have them).
completed=$(cd "$tmp/usr/share/quillmarks/examples/upgrade" && bash -c '
  shopt -s extglob
  source "$1"
  COMP_WORDS=(quillmarks3 upgrade --master "Master\ Q"); COMP_CWORD=3; _quillmarks3
  printf "%s\n" "${COMPREPLY[@]}"
  COMP_WORDS=(quillmarks3 upgrade --master "Master Quillmarks.docm" "Sick"); COMP_CWORD=4; _quillmarks3
  printf "%s\n" "${COMPREPLY[@]}"' _ "$tmp/usr/share/bash-completion/completions/quillmarks3")
[ "$completed" = $'Master Quillmarks.docm\nSick note (old).docx' ] ||
  fail "completion broke names with spaces: $completed"

# The installed program works on its own: a demo practice and a filled letter from the installed example.
"$tmp/usr/bin/quillmarks3" demo "$tmp/practice" >/dev/null
status=0
QUILLMARKS_REGISTRY="$tmp/practice/registry.reg" "$tmp/usr/bin/quillmarks3" run \
  "$tmp/usr/share/quillmarks/examples/referral.docx" --patient 1 -o "$tmp/letter.docx" >"$tmp/run.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$tmp/run.log" >&2; fail "the installed quillmarks3 could not fill the installed example (exit $status)"; }
[ -s "$tmp/letter.docx" ] || fail "no letter written"

# A call on a session bus where no service runs starts the installed one (bus activation).
printf '%s\n' "<busconfig><type>session</type><listen>unix:dir=$tmp</listen><auth>EXTERNAL</auth>" \
  "<servicedir>$tmp/usr/share/dbus-1/services</servicedir>" \
  '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>' \
  '<allow own="*"/></policy></busconfig>' >"$tmp/bus.conf"
address=$(QUILLMARKS_REGISTRY="$tmp/practice/registry.reg" QT_QPA_PLATFORM=offscreen \
          dbus-daemon --config-file="$tmp/bus.conf" --fork --print-address=1 --print-pid=3 3>"$tmp/bus.pid")
trap 'kill "$(cat "$tmp/bus.pid" 2>/dev/null)" 2>/dev/null; pkill -f "$tmp/usr/bin/quillmarks3" 2>/dev/null; rm -rf "$tmp"' EXIT
answer=$(DBUS_SESSION_BUS_ADDRESS="$address" dbus-send --session --print-reply --reply-timeout=120000 \
           --dest=org.quillmarks.Quillmarks3 /org/quillmarks/Quillmarks3 org.quillmarks.Quillmarks3.QuillmarksRun \
           string:"$tmp/usr/share/quillmarks/examples/referral.docx" int32:1 2>&1) ||
  fail "the bus did not start the service: $answer"
grep -q 'referral-filled-1.docx' <<<"$answer" || fail "the started service answered: $answer"
[ -s "$tmp/usr/share/quillmarks/examples/referral-filled-1.docx" ] || fail "the started service wrote no letter"

# The Debian package, with the shared libraries' packages as its dependencies.
(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/deb" >/dev/null) || fail "cpack failed"
deb=$(ls "$tmp"/deb/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libdeflate0 libsqlite3-0; do
  case "$depends" in *"$lib"*) ;; *) fail "the package does not depend on $lib: $depends" ;; esac
done
# Packages are read and written by platform/zip: libzip (with the libcrypto and libbz2 it loads)
# is for the tests alone.
case "$depends" in *libzip*) fail "the package depends on libzip: $depends" ;; esac
contents=$(dpkg-deb -c "$deb")
grep -q '\./usr/bin/quillmarks3$' <<<"$contents" || fail "the package lacks /usr/bin/quillmarks3"
grep -q '\./usr/share/man/man1/quillmarks3\.1\.gz' <<<"$contents" || fail "the package lacks the man page"
# The Writer extension, as LibreOffice finds a bundled one, and as a package for unopkg add.
grep -q '\./usr/lib/libreoffice/share/extensions/quillmarks/META-INF/manifest\.xml$' <<<"$contents" ||
  fail "the package lacks the Writer extension"
grep -q '\./usr/share/quillmarks/quillmarks\.oxt$' <<<"$contents" || fail "the package lacks quillmarks.oxt"
# What only some commands load, in the private folder the programs look in.
for plugin in qt-ui builder updater bus ole xlsx xsd; do
  grep -q "\./usr/lib/.*quillmarks/plugins/quillmarks-$plugin\.so$" <<<"$contents" || fail "the package lacks the $plugin plugin"
done
case "$depends" in *libgsf*) ;; *) fail "the package does not depend on libgsf (the ole plugin): $depends" ;; esac
# Debian's own package checker finds nothing to say at its default level.
lintian --fail-on error,warning "$deb" >"$tmp/lintian.txt" 2>&1 || fail "lintian: $(grep -v 'root privileges' "$tmp/lintian.txt")"
echo "install test: ok"
