#!/bin/sh
# scripts/install.sh in a copy of its folder, with install-deps.sh and cmake replaced by stubs
# that only note their call: an option given where the install folder goes is refused at once,
# before anything is installed or built; a folder, with or without options after it, goes on.
set -u
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/top/scripts" "$work/bin"
cp "$script" "$work/top/scripts/install.sh"
printf '#!/bin/sh\necho deps >>"%s/calls"\n' "$work" >"$work/top/scripts/install-deps.sh"
printf '#!/bin/sh\necho "cmake $*" >>"%s/calls"\n' "$work" >"$work/bin/cmake"
chmod +x "$work/top/scripts/install.sh" "$work/top/scripts/install-deps.sh" "$work/bin/cmake"
failed=0
# case name, expected status (0 or "refused"), arguments
try() {
    name="$1"
    expected="$2"
    shift 2
    rm -f "$work/calls"
    output=$(PATH="$work/bin:$PATH" "$work/top/scripts/install.sh" "$@" 2>&1)
    status=$?
    if [ "$expected" = refused ]; then
        if [ "$status" -eq 0 ] || [ -e "$work/calls" ]; then
            echo "$name: not refused before starting (status $status):"
            cat "$work/calls" 2>/dev/null
            failed=1
        fi
        case "$output" in
        *"not an option: $1"*) ;;
        *)
            echo "$name: the refusal does not name the option:"
            echo "$output"
            failed=1
            ;;
        esac
    else
        if [ "$status" -ne 0 ] || ! grep -q -- "--prefix $work/dossier" "$work/calls"; then
            echo "$name: did not install into the folder given (status $status):"
            echo "$output"
            cat "$work/calls" 2>/dev/null
            failed=1
        fi
    fi
}
try "update key instead of the folder" refused -DKORVU_UPDATE_PUBKEY=abc
try "long option instead of the folder" refused --prefix="$work/dossier"
try "folder then update key" 0 "$work/dossier" -DKORVU_UPDATE_PUBKEY=abc
try "folder alone" 0 "$work/dossier"
exit $failed
