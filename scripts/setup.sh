# Shared by test.sh and demo.sh: installs the Debian packages the project needs, if any is missing.
# Sourced, not run.

qyr_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# qyr_install_packages [LIST]: the packages of LIST (default scripts/debian-packages.txt).
qyr_install_packages() {
    local list="${1:-$qyr_root/scripts/debian-packages.txt}" wanted missing=()
    wanted=$(grep -v '^\s*#' "$list" | grep -v '^\s*$')
    for p in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        if [ "$(id -u)" -ne 0 ]; then
            echo "error: packages are missing and this is not root: ${missing[*]}" >&2
            return 1
        fi
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
    fi
}

qyr_jobs() {
    echo "${QYR_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# Tests run two per job: many of them spend their time waiting (real-time deadlines, event loops,
# child processes, simulated settling), so at one per core a part of each core stays idle.
qyr_test_jobs() {
    echo "${QYR_TEST_JOBS:-$(( $(qyr_jobs) * 2 ))}"
}
