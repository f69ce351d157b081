#!/bin/sh
# Installs the Debian packages that are missing: those the application needs
# (debian-packages.txt) and, with --tests, those only the tests and benchmarks need
# (debian-packages-tests.txt). Run it as yourself: it asks sudo for the installation when you
# are not root. The servers among the test packages are installed without being started or
# enabled at boot: the tests start their own instances.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

missing_from() {
    for pkg in $(grep -v '^\s*#' "$1" | tr -s ' \n' ' '); do
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
        [ "$status" = "install ok installed" ] || printf ' %s' "$pkg"
    done
}

app=$(missing_from "$here/debian-packages.txt")
tests=""
[ "${1:-}" = --tests ] && tests=$(missing_from "$here/debian-packages-tests.txt")
# Debian's nodejs comes without npm; NodeSource's brings its own, which Debian's would replace.
npm=""
if ! command -v npm >/dev/null 2>&1; then
    npm=" npm"
fi
[ -z "$app$tests$npm" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "These packages are missing and installing them needs root: run this script as root," >&2
    echo "or install sudo and give your user the right to use it:$app$tests$npm" >&2
    exit 1
fi

install() {
    # shellcheck disable=SC2086
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}

echo "Installing:$app$tests$npm"
$as_root apt-get update -q
# shellcheck disable=SC2086
[ -z "$app" ] || install $app
# Debian's npm is only known once nodejs is there.
if [ -n "$npm" ] && ! command -v npm >/dev/null 2>&1; then
    install npm
fi
[ -n "$tests" ] || exit 0

# Keep the test servers from starting now (policy-rc.d answers "not allowed" to every service
# start that a package's installation asks for) and from starting at boot (disabled after).
policy=/usr/sbin/policy-rc.d
placed=""
if [ ! -e "$policy" ]; then
    $as_root sh -c "printf '#!/bin/sh\nexit 101\n' > $policy && chmod 755 $policy"
    placed=yes
fi
status=0
# shellcheck disable=SC2086
install $tests || status=$?
[ -z "$placed" ] || $as_root rm -f "$policy"
[ "$status" -eq 0 ] || exit "$status"
for pkg in $tests; do
    units=$(dpkg-query -L "$pkg" 2>/dev/null |
        grep -E '^(/usr)?/lib/systemd/system/[^/@]+\.(service|socket)$' | xargs -r -n1 basename)
    if [ -n "$units" ] && command -v systemctl >/dev/null 2>&1; then
        # shellcheck disable=SC2086
        $as_root systemctl disable $units >/dev/null 2>&1 || true
    fi
    for script in $(dpkg-query -L "$pkg" 2>/dev/null | grep -E '^/etc/init\.d/[^/]+$'); do
        if command -v update-rc.d >/dev/null 2>&1; then
            $as_root update-rc.d "$(basename "$script")" disable >/dev/null 2>&1 || true
        fi
    done
done
