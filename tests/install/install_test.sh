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
for tool in help2man dpkg-shlibdeps dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "install test: $tool is not installed, skipped" >&2; exit 77; }
done

cmake --install "$build" --prefix "$tmp/usr" >/dev/null
for program in quillmarks3 quillmarks-host moodquest activitystub; do
  [ -x "$tmp/usr/bin/$program" ] || fail "$program was not installed"
  got=$(env -i PATH=/usr/bin:/bin "$tmp/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$got" = "$program $version" ] || fail "$program --version said '$got'"
  [ -s "$tmp/usr/share/man/man1/$program.1" ] || fail "no man page for $program"
done
# The programs with commands describe each command in their page.
grep -q '^\.SS run$' "$tmp/usr/share/man/man1/quillmarks3.1" || fail "the quillmarks3 man page lacks its commands"
grep -q '^\.SS create$' "$tmp/usr/share/man/man1/quillmarks-host.1" || fail "the quillmarks-host man page lacks its commands"
for f in share/bash-completion/completions/quillmarks3 share/bash-completion/completions/quillmarks-host \
         share/applications/moodquest.desktop share/applications/quillmarks-builder.desktop share/quillmarks/schema.sql share/quillmarks/examples/referral.docx \
         share/doc/Quillmarks/README.md; do
  [ -s "$tmp/usr/$f" ] || fail "$f was not installed"
done
bash -n "$tmp/usr/share/bash-completion/completions/quillmarks3" || fail "completion script does not parse"

# The installed program works on its own: a demo practice and a filled letter from the installed example.
"$tmp/usr/bin/quillmarks3" demo "$tmp/practice" >/dev/null
status=0
QUILLMARKS_REGISTRY="$tmp/practice/registry.reg" "$tmp/usr/bin/quillmarks3" run \
  "$tmp/usr/share/quillmarks/examples/referral.docx" --patient 1 -o "$tmp/letter.docx" >"$tmp/run.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$tmp/run.log" >&2; fail "the installed quillmarks3 could not fill the installed example (exit $status)"; }
[ -s "$tmp/letter.docx" ] || fail "no letter written"

# The Debian package, with the shared libraries' packages as its dependencies.
(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/deb" >/dev/null) || fail "cpack failed"
deb=$(ls "$tmp"/deb/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libzip4 libsqlite3-0; do
  case "$depends" in *"$lib"*) ;; *) fail "the package does not depend on $lib: $depends" ;; esac
done
contents=$(dpkg-deb -c "$deb")
grep -q '\./usr/bin/quillmarks3$' <<<"$contents" || fail "the package lacks /usr/bin/quillmarks3"
grep -q '\./usr/share/man/man1/quillmarks3\.1' <<<"$contents" || fail "the package lacks the man page"
echo "install test: ok"
