#!/usr/bin/env bash
# The Debian package of the build, unpacked, works where it lies: cpack makes
# the package (as scripts/package.sh does, lighter compressed) into a
# temporary folder, dpkg-deb unpacks it into a temporary root, and the
# unpacked trovix-cli creates the embedded demo pair there. That proves it
# loads the schema library from <root>/usr/lib/trovix and reads its settings
# from <root>/etc/trovix, and never from the folder it was started in. Needs
# no root and builds nothing: the build must be complete.
#   package-tree.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/trovix-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

for f in CPackConfig.cmake bin/trovix-cli bin/libvelumbra.so; do
  [ -e "$build/$f" ] || fail "$build/$f is missing: build everything first (scripts/build.sh)"
done
command -v dpkg-deb >/dev/null || fail "dpkg-deb is missing"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack could not make the package"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

# What the package declares: shared libraries through dpkg-shlibdeps, the
# drivers it recommends, the settings as a configuration file.
control=$(dpkg-deb -f "$deb")
grep -q '^Depends:.*libfbclient2' <<<"$control" || fail "Depends lacks the Firebird client: $control"
grep -q '^Recommends:.*tdsodbc' <<<"$control" || fail "Recommends lacks the ODBC drivers: $control"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/trovix/trovix.conf ||
  fail "/etc/trovix/trovix.conf is not a configuration file of the package"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst | sh -n || fail "postinst is not a valid shell script"

# Where everything lies; the settings hold a password and are not for everyone.
listing=$(dpkg-deb -c "$deb")
for path in ./usr/bin/trovix-cli ./usr/lib/trovix/libvelumbra.so ./etc/trovix/trovix.conf; do
  grep -q " $path\$" <<<"$listing" || fail "$path is not in the package"
done
grep -q '^-rw-r----- root/root .* ./etc/trovix/trovix.conf$' <<<"$listing" ||
  fail "trovix.conf must be readable by its owner and group only: $(grep trovix.conf <<<"$listing")"
if grep -q ' ./usr/bin/trovix$' <<<"$listing"; then
  for path in ./usr/share/applications/org.trovix.trovix.desktop ./usr/share/metainfo/org.trovix.trovix.metainfo.xml \
              ./usr/share/icons/hicolor/16x16/apps/org.trovix.trovix.png \
              ./usr/share/icons/hicolor/256x256/apps/org.trovix.trovix.png \
              ./usr/share/icons/hicolor/scalable/apps/org.trovix.trovix.svg; do
    grep -q " $path\$" <<<"$listing" || fail "$path is not in the package"
  done
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
# The metainfo, the desktop entry it launches and the icon agree in the tree.
if [ -x "$root/usr/bin/trovix" ] && command -v appstreamcli >/dev/null; then
  appstreamcli validate-tree --no-net "$root" || fail "the installed desktop files do not agree"
fi
# A setting only the unpacked tree has, and decoys in the start folder.
sed -i 's/^DefaultPassword=.*/DefaultPassword=from-the-unpacked-tree/' "$root/etc/trovix/trovix.conf"
mkdir "$work/start"
printf 'DefaultPassword=from-the-start-folder\n' >"$work/start/trovix.conf"
printf 'not a library\n' >"$work/start/libvelumbra.so"
cd "$work/start"
unset TROVIX_HOME
export TROVIX_REGISTRY="$work/registry.reg"
LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$root/usr/bin/trovix-cli" demo create "$work/demo" \
  --cards 5 --clients 5 --events 20 >"$work/demo.log" 2>&1 || { cat "$work/demo.log"; fail "demo create failed in the unpacked tree"; }
grep -qh "file=$root/usr/lib/trovix/libvelumbra.so .*dynamically loaded" "$work"/ld.* ||
  fail "the schema library was not loaded from $root/usr/lib/trovix: $(grep -h velumbra "$work"/ld.* | head -3)"
"$root/usr/bin/trovix-cli" config show demo_source --show-passwords >"$work/show.log" 2>&1 || { cat "$work/show.log"; fail "config show failed"; }
grep -qx 'Password=from-the-unpacked-tree' "$work/show.log" ||
  fail "the settings were not read from $root/etc/trovix: $(cat "$work/show.log")"

if [ -x "$root/usr/bin/trovix" ]; then
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/trovix" --help >"$work/gui.log" 2>&1 || { cat "$work/gui.log"; fail "the unpacked trovix does not start"; }
fi
echo "the unpacked package finds its library and settings"
