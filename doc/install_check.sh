#!/usr/bin/env bash
# install_check.sh BUILD_DIR SCRATCH_DIR
# Installs the build into a scratch prefix and checks what lands there: the
# program runs from it, the manual page reads cleanly with man, the desktop
# entry validates.  The checkers are used where they are installed.
set -euo pipefail
build=$1 prefix=$2
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" > /dev/null
fail() { echo "install_check: $*" >&2; exit 1; }
for f in bin/veskan share/man/man1/veskan.1 share/applications/veskan.desktop \
         share/veskan/examples/1020.loc share/veskan/examples/rest1.asc share/veskan/examples/rest2.asc; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
[ -x "$prefix/bin/veskan" ] || fail "bin/veskan is not executable"
version=$("$prefix/bin/veskan" --version) || fail "the installed program does not run"
[[ $version == "veskan "[0-9]* ]] || fail "the installed program says: $version"

# The manual page: every section in order, and every option of --help in it.
page=$prefix/share/man/man1/veskan.1
expected="NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT EXIT STATUS EXAMPLES SEE ALSO"
sections=$(sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$page" | tr '\n' ' ')
[ "$sections" = "$expected " ] || fail "manual page sections: $sections"
for option in $("$prefix/bin/veskan" --help | grep -o -- '--[a-z-]*' | sort -u); do
  grep -q -- "$(printf '%s' "$option" | sed 's/-/\\\\-/g')" "$page" || fail "the manual page lacks $option"
done
if command -v man > /dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null) || fail "man cannot format the page"
  [ -z "$warnings" ] || fail "man warns: $warnings"
fi
desktop=$prefix/share/applications/veskan.desktop
grep -qx 'Terminal=false' "$desktop" || fail "the desktop entry does not say Terminal=false"
grep -q '^Exec=veskan' "$desktop" || fail "the desktop entry does not start veskan"
if command -v desktop-file-validate > /dev/null; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
fi

# The Python module, when the build has one: it imports from the installed
# tree alone and computes there.
if compgen -G "$build/python/veskan/_veskan*.so" > /dev/null; then
  packages=$prefix/lib/python3/dist-packages
  for f in veskan/__init__.py veskan/dask.py; do
    [ -e "$packages/$f" ] || fail "lib/python3/dist-packages/$f was not installed"
  done
  out=$(cd / && PYTHONPATH=$packages /usr/bin/python3 -c \
        'import veskan, veskan.dask; print(veskan.__file__, veskan.correlation([[1, 2]], [[2, 4]])[0, 0])' 2>&1) ||
    fail "the installed Python module does not import: $out"
  [ "$out" = "$packages/veskan/__init__.py 1.0" ] || fail "the installed Python module says: $out"
fi
rm -rf "$prefix"
