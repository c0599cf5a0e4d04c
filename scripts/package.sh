#!/bin/sh
# Builds tolvar and its Debian package, build/package/tolvar_VERSION_ARCH.deb:
# the stripped tool, the runtime header, the manual page, the CMake package and
# the pkg-config file, under /usr, with Depends computed from the shared
# libraries the tool loads. Install it with dpkg -i, or unpack it anywhere with
# dpkg -x (no root needed).
#
# CPack's DEB generator makes the package from the build's install rules, so it
# holds exactly what cmake --install installs. A debian/ folder built with
# dpkg-buildpackage would keep a second list of files and rules, need debhelper,
# and rebuild everything from clean for a source package the project does not
# publish.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
rm -rf build/package
cpack --config build/CPackConfig.cmake -B build/package >/dev/null
ls build/package/*.deb
