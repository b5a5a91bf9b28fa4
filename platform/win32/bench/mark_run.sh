#!/usr/bin/env bash
# The wider run of marks beside files on a real sshfs mount, outside ctest (root, Debian's sshfs,
# openssh-server): real users' mounts of a sticky folder (1777) served by an sshd on a loopback
# port, each mount showing every file as its own user (uid=), as a user's own mount does. Marks
# of kinds the tests do not hold: a save's own mark read through the saver's mount, through a
# second mount of the same user and through another user's; marks another user lays beside the
# owner's file (copied from a killed save of his own and made so that her file looks torn, a pipe,
# a link, one naming the file itself); stale marks (the file rewritten by another program, moved
# aside and replaced). Each row: every file of the server folder by sha256 and stat before and
# after, what the reader returned and said, and that it returned within 20 s.
#   mark_run.sh DRIVER [LABEL]     (DRIVER: platform_win32_save_driver; LD_LIBRARY_PATH picks the helper)
set -uo pipefail
driver=${1:?usage: mark_run.sh DRIVER [LABEL]}
source "$(dirname "${BASH_SOURCE[0]}")/sshfs_users.sh"
mount_as() {   # user-letter mount-folder
    mkdir -p "$2"
    sshfs -p "$port" -o IdentityFile="$work/key-$1",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,allow_other,uid=$(id -u $stem$1),gid=$(id -g $stem$1) \
        "$stem$1@127.0.0.1:$server" "$2" || { echo "sshfs mount failed"; tail -5 "$work/sshd.log"; exit 3; }
}
for u in a b c; do mount_as $u "$work/mnt-$u"; done
mount_as a "$work/mnt-a2"
cleanup2() { fusermount3 -u "$work/mnt-a2" 2>/dev/null || umount -l "$work/mnt-a2" 2>/dev/null; cleanup; }
trap cleanup2 EXIT
as() { local who=$1; shift; setpriv --reuid="$who" --regid="$(id -g "$who")" --init-groups env XDG_RUNTIME_DIR="$work/run-$who" "$@"; }
for u in $A $B $C; do mkdir -p "$work/run-$u"; chown "$u" "$work/run-$u"; chmod 700 "$work/run-$u"; done
head -c 40000 /dev/urandom | base64 > "$work/old"
head -c 1000000 /dev/urandom | base64 > "$work/new"
chmod 644 "$work/old" "$work/new"
chmod 1777 "$server"
mkdir -p "$work/bobs"; chown "$B" "$work/bobs"
folder_state() { (cd "$server/$R" && for f in $(ls -A | sort); do printf '%s %s %s\n' "$f" "$(stat -c '%U %a %s %i' "$f")" "$( [ -f "$f" ] && [ ! -L "$f" ] && sha256sum < "$f" | cut -c1-16 || stat -c %F "$f")"; done); }
right=0 refused=0 wrong=0
verdict() { case $2 in 1) right=$((right+1)); echo "RIGHT   $1: $3";; r) refused=$((refused+1)); echo "REFUSED $1: $3";; *) wrong=$((wrong+1)); echo "WRONG   $1: $3";; esac; }
# Each row in a folder of its own (a sticky 1777 one), so that no mount's cache of an earlier row's
# names meets it.
n=0 R=r0
fresh() {   # mode
    n=$((n+1)); R=r$n
    mkdir -p "$server/$R"; chmod 1777 "$server/$R"
    cp "$work/old" "$server/$R/results.csv"; chown "$A:$A" "$server/$R/results.csv"; chmod "$1" "$server/$R/results.csv"
}
killsave() { as "$1" "$driver" kill "$2" "$work/new" 50 >/dev/null 2>&1; }
# read WHO PATH: the reader's answer, given 20 s
readit() { timeout 20 setpriv --reuid="$1" --regid="$(id -g "$1")" --init-groups env XDG_RUNTIME_DIR="$work/run-$1" "$driver" read "$2" "$work/readout-$1" 2>&1 || echo "(exit $?)"; }
# judge NAME WHO PATH EXPECT: EXPECT is what must lie in results.csv after the open
#   unchanged (the folder as it was), old (the earlier content, put back), refused-unchanged
judge() {
    local name=$1 who=$2 path=$3 expect=$4 before after answer
    before=$(folder_state)
    answer=$(readit "$who" "$path")
    after=$(folder_state)
    local ok=1 detail="$answer"
    [[ $answer == *"(exit 124)"* ]] && { ok=0; detail="did not return within 20 s; $detail"; }
    case $expect in
        old) cmp -s "$server/$R/results.csv" "$work/old" || { ok=0; detail="the earlier content is not back; $detail"; };;
        unchanged|refused) [ "$before" = "$after" ] || { ok=0; detail="the folder changed: [$(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | tr '\n' ' ')]; $detail"; };;
    esac
    [ $expect = refused ] && [ $ok = 1 ] && { [[ $answer == "not read"* ]] && ok=r || { ok=0; detail="read without a word of the torn file; $detail"; }; }
    [ $expect = unchanged ] && [ $ok = 1 ] && [[ $answer == "not read"* ]] && ok=r
    verdict "$name" $ok "$detail"
}
echo "== $label"
fresh 644; killsave $A "$work/mnt-a/$R/results.csv"
judge "alice's own in-place save through her mount killed at 50 %; alice reads through that mount" $A "$work/mnt-a/$R/results.csv" old
fresh 644; killsave $A "$work/mnt-a/$R/results.csv"
judge "the same; alice reads through a second mount of hers" $A "$work/mnt-a2/$R/results.csv" old
fresh 666; killsave $A "$work/mnt-a/$R/results.csv"
judge "alice's save of her 0666 file killed; carol reads through her own mount (who made the mark cannot be told)" $C "$work/mnt-c/$R/results.csv" refused
fresh 644; killsave $A "$work/mnt-a/$R/results.csv"; cp "$work/new" "$server/$R/other"; cat "$work/old" | tr 'A-Z' 'a-z' > "$server/$R/results.csv"
judge "alice's killed save, then the file rewritten by another program; alice reads" $A "$work/mnt-a/$R/results.csv" unchanged
fresh 644; killsave $A "$work/mnt-a/$R/results.csv"; mv "$server/$R/results.csv" "$server/$R/aside.csv"; cp "$work/new" "$server/$R/results.csv"; chown "$A" "$server/$R/results.csv"
judge "alice's killed save, then the torn file moved aside and a new one put under the name; alice reads" $A "$work/mnt-a/$R/results.csv" unchanged
# bob's own killed save of a file of the name in his folder gives him a mark, a copy and a new
# content in the save's forms; he lays them beside alice's file through his mount.
plant() {   # kind
    rm -rf "$work/bobs"/*; cp "$work/old" "$work/bobs/results.csv"; chown "$B" "$work/bobs/results.csv"
    as $B "$driver" kill "$work/bobs/results.csv" "$work/new" 50 >/dev/null 2>&1
    local mark copy fresh_
    mark=$(cd "$work/bobs" && ls | grep 'saving-in-place' | head -1); copy=$(cd "$work/bobs" && ls | grep '\.earlier-' | head -1)
    fresh_=$(cd "$work/bobs" && ls | grep '\.saving-[0-9]' | head -1)
    local numbers; numbers=$(stat -c '%d %i' "$work/mnt-a/$R/results.csv")
    case $1 in
        crafted)   # her file as his new content's start, his copy as long as her file
            as $B sh -c "cat '$work/mnt-b/$R/results.csv' '$work/new' > '$work/mnt-b/$R/$fresh_'; head -c \$(stat -c %s '$work/mnt-b/$R/results.csv') /dev/zero | tr '\\0' X > '$work/mnt-b/$R/$copy'"
            sed "s/^file: .*/file: $numbers/" "$work/bobs/$mark" | as $B sh -c "cat > '$work/mnt-b/$R/$mark'";;
        fifo) as $B mkfifo "$server/$R/$mark";;
        link) as $B ln -s "$work/bobs/$mark" "$server/$R/$mark";;
        itself) sed -e "s/^file: .*/file: $numbers/" -e "s/^copy: .*/copy: results.csv/" "$work/bobs/$mark" | as $B sh -c "cat > '$work/mnt-b/$R/$mark'";;
    esac
}
fresh 644; plant crafted
judge "bob lays through his mount a mark, copy and new content made so that alice's 0644 file looks torn; alice reads" $A "$work/mnt-a/$R/results.csv" refused
fresh 644; plant fifo
judge "bob lays a pipe as the mark beside alice's file; alice reads" $A "$work/mnt-a/$R/results.csv" unchanged
fresh 644; plant link
judge "bob lays a symbolic link to his own mark beside alice's file; alice reads" $A "$work/mnt-a/$R/results.csv" unchanged
fresh 644; plant itself
judge "bob lays a mark naming alice's file itself as its copy; alice reads" $A "$work/mnt-a/$R/results.csv" unchanged
echo "$label: $right right, $refused refused, $wrong wrong"
