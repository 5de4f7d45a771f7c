# Sourced by the other scripts: the machine's set-up, and the build.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

packages=(g++ cmake ninja-build libsnmp-dev libgtest-dev libgmock-dev nlohmann-json3-dev
    libfaketime snmp snmpd snmptrapd)

# How many jobs the builds, tests, lint and format run at once: all the cores, unless the setting
# that CMake's own builds obey holds them to fewer.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# install_packages [EXTRA...]: installs whatever is missing.
install_packages() {
    local package missing=() as_root=()
    for package in "${packages[@]}" "$@"; do
        [[ $(dpkg-query -W -f '${Status}' "$package" 2>/dev/null) == *' installed' ]] ||
            missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    echo "Installing ${missing[*]}"
    ((EUID == 0)) || as_root=(sudo)
    "${as_root[@]}" apt-get update &>/dev/null || true
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}" &>/dev/null ||
        fail "cannot install packages; as root, try: apt-get install ${missing[*]}"
}

# build PRESET [TARGET...]: quiet unless it fails.
build() {
    local output
    echo "Building ($1)"
    output=$(cmake --preset "$1" 2>&1 && cmake --build --preset "$1" --target "${2:-all}" "${@:3}" 2>&1) || {
        echo "$output" >&2
        fail "the build failed"
    }
}

# Puts tovsim on the path and names a folder, $server, below the scratch folder $work. Every server
# there is stopped and removed when the script ends.
use_stand_in() {
    PATH=$PWD/build/sim/bin:$PATH
    work=$(mktemp -d)
    server=$work/server
    export MIBS= SNMPCONFPATH=$work SNMP_PERSISTENT_DIR=$server/run/snmp
    trap 'for directory in "$work"/*/; do tovsim down "$directory" || true; done; rm -rf "$work"' EXIT
}
