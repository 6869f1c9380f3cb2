#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of a built tree with cpack, checks its control
# fields, file list, licence, changelog and lintian's verdict, installs it into a scratch root with dpkg (never into
# the system), runs the installed programs and reads the manual pages there,
# then removes it again. Also asks apt-get, in simulation only, whether the
# package would install here.
#
#   tests/package/check-deb.sh BUILD_DIR [WORK_DIR]
#
# Exits 77 (skipped) when cpack, dpkg, dpkg-deb or dpkg-shlibdeps is missing
# (tools/install-deps.sh installs them).
set -euo pipefail

build=$(cd "${1:?build directory}" && pwd)
work=${2:-$(mktemp -d /tmp/marbeval-package-XXXXXX)}
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "check-deb: $tool is not installed (tools/install-deps.sh installs it); skipped"
    exit 77
  fi
done

failures=0
fail() {
  echo "check-deb: FAIL: $*"
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "check-deb: cpack failed"
  exit 1
fi
debs=("$work"/out/marbeval_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "check-deb: expected one package, found: ${debs[*]}"; exit 1; }
deb=${debs[0]}
echo "check-deb: built $(basename "$deb")"

# Control fields: the version is the one the engine reports.
version=$("$build/marbeval" --version | awk '{print $2}')
[ "$(dpkg-deb -f "$deb" Package)" = marbeval ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), engine says $version"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "section"
depends=$(dpkg-deb -f "$deb" Depends)
libs=(libc6 libstdc++6)
# Built with the tablebase prober, the engine needs its library.
ldd "$build/marbeval" | grep -q libfathom && libs+=(libfathom1)
for lib in "${libs[@]}"; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

# The file list, owners and modes.
dpkg-deb -c "$deb" >"$work/contents"
grep -v '^d' "$work/contents" | awk '{print $6}' | sort >"$work/files"
cat >"$work/expected" <<'LIST'
./usr/games/marbeval
./usr/games/marbeval-book
./usr/games/marbeval-datagen
./usr/share/doc/marbeval/README.md
./usr/share/doc/marbeval/changelog.gz
./usr/share/doc/marbeval/copyright
./usr/share/games/plugins/xboard/marbeval-strong.eng
./usr/share/games/plugins/xboard/marbeval.eng
./usr/share/man/man6/marbeval-book.6.gz
./usr/share/man/man6/marbeval-datagen.6.gz
./usr/share/man/man6/marbeval.6.gz
LIST
diff -u "$work/expected" "$work/files" || fail "file list differs (- expected, + packaged)"
awk '$2 != "root/root" {print "owner " $2 " of " $6}' "$work/contents" | grep . && fail "files not owned by root"
for program in marbeval marbeval-book marbeval-datagen; do
  grep -q "^-rwxr-xr-x .* \./usr/games/$program\$" "$work/contents" || fail "$program is not 0755"
done

# The licence and the changelog, in Debian's formats: the copyright file
# machine-readable, naming GPL-3+ with the text Debian keeps in
# common-licenses; the changelog's newest entry is this version.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/marbeval/copyright >"$work/copyright"
head -1 "$work/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
grep -qx 'License: GPL-3+' "$work/copyright" || fail "copyright names no GPL-3+ licence"
grep -q '/usr/share/common-licenses/GPL-3' "$work/copyright" || fail "copyright does not point to common-licenses/GPL-3"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/marbeval/changelog.gz | gzip -dc >"$work/changelog"
if command -v dpkg-parsechangelog >/dev/null 2>&1; then
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's newest entry is not version $version"
fi

# lintian, Debian's package checker, finds no error (warnings are listed).
if command -v lintian >/dev/null 2>&1; then
  lintian --allow-root --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"
else
  echo "check-deb: lintian is not installed (tools/install-deps.sh installs it), so it is not run"
fi

# Install into a scratch root with its own, empty package database. The
# libraries the package depends on are the host's, so dependencies are forced.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
if [ "$(id -u)" -eq 0 ]; then
  dpkg --root="$root" --log=/dev/null --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg -i into the scratch root"; }
  dpkg --root="$root" -s marbeval 2>/dev/null | grep -q '^Status: install ok installed' ||
    fail "not recorded as installed in the scratch root"
else
  echo "check-deb: not root, so the package is unpacked with dpkg-deb -x instead of installed"
  dpkg-deb -x "$deb" "$root"
fi

games="$root/usr/games"
[ "$("$games/marbeval" --version)" = "Marbeval $version QV" ] || fail "installed marbeval --version"
printf 'xboard\nquit\n' | "$games/marbeval" | grep -q '^feature .*myname="Marbeval' ||
  fail "installed marbeval does not answer xboard"
"$games/marbeval-book" --help >/dev/null || fail "installed marbeval-book --help"
"$games/marbeval-datagen" --help >/dev/null || fail "installed marbeval-datagen --help"
printf '[White "Marbeval"]\n1. e4 e5 *\n' | "$games/marbeval-book" 2>/dev/null | grep -qx '1.e4 e5 \*' ||
  fail "installed marbeval-book does not write a book line"
if command -v file >/dev/null 2>&1; then
  file -L "$games/marbeval" | grep -q ', stripped' || fail "marbeval is not stripped"
fi

# xboard's engine list entry, in the form Debian's engines install: xboard's
# plugin header line, the command, the variant.
printf 'plugin spec 0.0\nmarbeval --xboard2\nchess\n' | cmp -s - "$root/usr/share/games/plugins/xboard/marbeval.eng" ||
  fail "marbeval.eng content"
printf 'plugin spec 0.0\nmarbeval --xboard2 --strong\nchess\n' | cmp -s - "$root/usr/share/games/plugins/xboard/marbeval-strong.eng" ||
  fail "marbeval-strong.eng content"

# The manual pages: readable by man, without groff warnings, with a NAME line
# that mandb indexes.
for page in marbeval marbeval-book marbeval-datagen; do
  file="$root/usr/share/man/man6/$page.6.gz"
  if command -v groff >/dev/null 2>&1; then
    warnings=$(gzip -dc "$file" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff warnings in $page.6: $warnings"
  fi
  if command -v man >/dev/null 2>&1; then
    MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^NAME" || fail "man -l $page.6.gz shows no NAME"
  fi
  if command -v lexgrog >/dev/null 2>&1; then
    lexgrog "$file" | grep -q "\"$page - " || fail "lexgrog finds no whatis line in $page.6"
  fi
done

if [ "$(id -u)" -eq 0 ]; then
  dpkg --root="$root" --log=/dev/null -r marbeval >>"$work/dpkg.log" 2>&1 || fail "dpkg -r"
  left=$(find "$root/usr" -type f 2>/dev/null || true)
  [ -z "$left" ] || fail "files left after removal: $left"
fi

# apt-get resolves the package's dependencies against this system (simulation only).
if command -v apt-get >/dev/null 2>&1; then
  apt-get install -s -o Debug::NoLocking=1 "$deb" >"$work/apt.log" 2>&1 &&
    grep -q '^Inst marbeval ' "$work/apt.log" || { cat "$work/apt.log"; fail "apt-get install -s"; }
fi

if [ $failures -ne 0 ]; then
  echo "check-deb: $failures check(s) failed; files in $work"
  exit 1
fi
echo "check-deb: package, contents, scratch install and removal all right"
