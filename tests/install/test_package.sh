#!/usr/bin/env bash
# The Debian package of a build: scripts/package packs it, and the package holds every installed
# file under /usr, names the installed programs, and lists the Debian packages it needs.
#   test_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

deb=$("$source_dir/scripts/package" "$build_dir" "$out" | tail -n 1)
[ -f "$deb" ] || fail "scripts/package made no package"
case $(basename "$deb") in
zembra-backup_*_*.deb) ;;
*) fail "unexpected package name $(basename "$deb")" ;;
esac

# The name is everything after the five columns before it: names may hold spaces.
contents=$(dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//')
while read -r file; do
    case $file in '' | '#'*) continue ;; esac
    grep -qx "\./usr/$file" <<<"$contents" || fail "the package lacks /usr/$file"
done <"$source_dir/tests/install/installed-files.txt"
# Nothing outside /usr, and no imaging tool on the PATH.
grep -v -e '^\./$' -e '^\./usr/' <<<"$contents" && fail "files outside /usr"
grep -q '^\./usr/bin/wbadmin$' <<<"$contents" && fail "wbadmin in /usr/bin"

info=$(dpkg-deb -I "$deb")
field() { sed -n "s/^ $1: //p" <<<"$info"; }
[ "$(field Package)" = zembra-backup ] || fail "Package: $(field Package)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
# From the shared libraries the programs link: Qt, libarchive, libcurl, the C++ runtime.
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libarchive13 libcurl4 libstdc++6; do
    tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$package" ||
        fail "Depends lacks $package: $depends"
done
# libsmbclient is loaded when a share is first used: recommended, not required.
grep -q libsmbclient <<<"$depends" && fail "libsmbclient in Depends: $depends"
grep -q libsmbclient <<<"$(field Recommends)" || fail "Recommends lacks libsmbclient"

# The files made when installing name /usr, not the folder the package was packed in.
unit=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/user/zembra-scheduler.service)
grep -qx 'ExecStart=/usr/bin/zembra-cli scheduler' <<<"$unit" || fail "unit: $unit"
echo "package: $(basename "$deb"), Depends: $depends"
