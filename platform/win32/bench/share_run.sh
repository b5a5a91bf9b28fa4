#!/usr/bin/env bash
# The wider run of saves on shares, outside ctest (root, Debian's sshfs, openssh-server, acl and
# attr): real users save through a real sshfs mount of a folder served by an sshd on a loopback
# port of this machine, and on the local disk, with the save helper built now and, given, an
# earlier one (a driver built against it: save_driver.cpp with -DQYR_SAVE_DRIVER_EARLIER). Each row
# is judged on the server's side by stat, getfacl and getfattr against the file before the save,
# by the bytes (whole old, whole new or torn) and by what the users may open.
#   share_run.sh DRIVER [LABEL]
set -uo pipefail
driver=${1:?usage: share_run.sh DRIVER [LABEL]}
source "$(dirname "${BASH_SOURCE[0]}")/sshfs_users.sh"
# Each user's own mount of the server folder (made by root for the user, as a user's own mount
# would be: the server acts as that user).
for u in a b c; do
    mkdir -p "$work/mnt-$u"
    sshfs -p "$port" -o IdentityFile="$work/key-$u",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,allow_other,uid=$(id -u $stem$u),gid=$(id -g $stem$u) \
        "$stem$u@127.0.0.1:$server" "$work/mnt-$u" || { echo "sshfs mount failed"; tail -5 "$work/sshd.log"; exit 3; }
done
as() { local who=$1; shift; setpriv --reuid="$who" --regid="$(id -g "$who")" --init-groups "$@"; }
carried() { stat -c '%u:%g %a' "$1"; getfacl -p -n --omit-header "$1" 2>/dev/null; getfattr -d -m - -e hex --absolute-names "$1" 2>/dev/null | grep -v '^# file'; }
may() { as "$1" sh -c "cat '$2' >/dev/null 2>&1" && echo yes || echo no; }
head -c 40000 /dev/urandom | base64 > "$work/old"
head -c 1000000 /dev/urandom | base64 > "$work/new"
chmod 644 "$work/old" "$work/new"
right=0 refused=0 wrong=0
verdict() {   # name, ok(1/0/r), detail
    case $2 in 1) right=$((right+1)); echo "RIGHT   $1";; r) refused=$((refused+1)); echo "REFUSED $1: $3";; *) wrong=$((wrong+1)); echo "WRONG   $1: $3";; esac
}
bytes() { if cmp -s "$1" "$work/old"; then echo old; elif cmp -s "$1" "$work/new"; then echo new; else echo torn; fi; }
# row NAME SAVER PATH-AS-SEEN-BY-SAVER SERVER-PATH READERS NEITHER
row() {
    local name=$1 saver=$2 seen=$3 file=$4 readers=$5 neither=$6
    local before after answer ok=1 detail=""
    before=$(carried "$file")
    answer=$(as "$saver" "$driver" save "$seen" "$work/new" 3000 2>&1)
    after=$(carried "$file")
    [ "$before" = "$after" ] || { ok=0; detail+="carries [$(echo "$after" | tr '\n' ' ')] was [$(echo "$before" | tr '\n' ' ')]; "; }
    local b; b=$(bytes "$file")
    case $answer in
        saved*) [ "$b" = new ] || { ok=0; detail+="bytes $b; "; };;
        *) [ "$b" = old ] || { ok=0; detail+="refused but bytes $b; "; }
           [[ $name != *"must name the folder"* || $answer == *"folder"* ]] || { ok=0; detail+="the refusal does not name its cause: "; }
           [ $ok = 1 ] && ok=r; detail+="$answer";;
    esac
    for r in $readers; do [ "$(may "$r" "$file")" = yes ] || { ok=0; detail+="$r cannot read; "; }; done
    for r in $neither; do [ "$(may "$r" "$file")" = no ] || { ok=0; detail+="$r may read; "; }; done
    verdict "$name" "$ok" "$detail"
}
fresh() {   # owner group mode [acl]
    rm -rf "$server"/* "$server"/.[!.]* 2>/dev/null
    cp "$work/old" "$server/results.csv"
    chown "$1:$2" "$server/results.csv"; chmod "$3" "$server/results.csv"
    setfacl -b "$server/results.csv"
    [ -n "${4:-}" ] && setfacl -m "$4" "$server/results.csv"
    return 0
}
echo "== $label"
setfacl -b -k "$server"
fresh "$A" "$A" 660 "u:$B:rw-"; setfattr -n user.grid -v 7 "$server/results.csv"
row "sshfs: alice's 660 file, user:bob:rw-, user.grid=7; alice saves" "$A" "$work/mnt-a/results.csv" "$server/results.csv" "$A $B" "$C"
fresh "$A" "$A" 660 "u:$B:rw-"; setfattr -n user.grid -v 7 "$server/results.csv"
row "sshfs: the same file; bob saves" "$B" "$work/mnt-b/results.csv" "$server/results.csv" "$A $B" "$C"
setfacl -d -m "u:$C:rw-" "$server"; fresh "$A" "$A" 640
row "sshfs: alice's private 0640 file, the folder's default list names carol; alice saves" "$A" "$work/mnt-a/results.csv" "$server/results.csv" "$A" "$B $C"
setfacl -b -k "$server"
fresh "$A" "$A" 640; setfattr -n trusted.backup -v tape-17 "$server/results.csv"
row "local: trusted.backup=tape-17 set by root on alice's 0640 file; alice saves" "$A" "$server/results.csv" "$server/results.csv" "$A" "$B $C"
fresh "$A" "$LAB" 660; setfattr -n trusted.backup -v tape-17 "$server/results.csv"
row "local: trusted.backup on alice's alice:lab 0660 file; bob saves" "$B" "$server/results.csv" "$server/results.csv" "$A $B" "$C"
fresh "$A" "$A" 600 "u:$C:rw-"; chown "$A" "$server"; chmod 711 "$server"
row "local: alice's 0600 file shared by user:carol:rw- in her 0711 folder; carol saves (a refusal must name the folder)" "$C" "$server/results.csv" "$server/results.csv" "$A $C" "$B"
chown root "$server"; chmod 777 "$server"
fresh "$A" "$A" 644; (flock -s "$server/results.csv" sleep 8) & holder=$!; sleep 0.5
start=$(date +%s.%N)
answer=$(as "$A" timeout 6 "$driver" save "$server/results.csv" "$work/new" 1500 2>&1); status=$?
took=$(python3 -c "print(round($(date +%s.%N)-$start,1))")
if [ $status = 124 ]; then verdict "local: a save behind another program's shared lock (flock -s)" 0 "still waiting after 6 s, no message"
elif [ "$(bytes "$server/results.csv")" = old ] && [[ $answer == refused* && $answer == *"holds a lock"* ]]; then verdict "local: a save behind another program's shared lock (flock -s)" r "after $took s: $answer"
else verdict "local: a save behind another program's shared lock (flock -s)" 0 "$answer"; fi
kill $holder 2>/dev/null; wait $holder 2>/dev/null
for p in 10 50 90; do
    for where in sshfs local; do
        fresh "$A" "$LAB" 664; setfattr -n user.grid -v 7 "$server/results.csv"
        if [ $where = sshfs ]; then saver=$A seen=$work/mnt-a/results.csv; else saver=$B seen=$server/results.csv; fi
        as "$saver" "$driver" kill "$seen" "$work/new" $p >/dev/null 2>&1
        torn=$(bytes "$server/results.csv")
        answer=$(as "$A" "$driver" read "$([ $where = sshfs ] && echo "$work/mnt-a/results.csv" || echo "$server/results.csv")" "$work/out/readout" 2>&1)
        got=$([ -f "$work/out/readout" ] && (cmp -s "$work/out/readout" "$work/old" && echo old || (cmp -s "$work/out/readout" "$work/new" && echo new || echo torn)) || echo none)
        rm -f "$work/out/readout"
        name="$where: $( [ $where = sshfs ] && echo "alice's own in-place save" || echo "bob's save of alice's group file") killed at $p %, then alice reads it"
        if [ "$torn" != torn ] && [ "$got" = "$torn" ]; then verdict "$name" 1 "(never torn: the file is whole $torn)"
        elif [ "$got" = old ] || [ "$got" = new ]; then verdict "$name" 1 ""
        elif [[ $answer == "not read"* ]]; then verdict "$name" r "$answer"
        else verdict "$name" 0 "the reader got torn data without a word"; fi
    done
done
# The earlier round's appends through sshfs: two processes of alice append 30 rows each to her
# group table through her mount; every row must be there once.
fresh "$A" "$LAB" 664 "u:$B:rw-"; : > "$server/results.csv"
before=$(carried "$server/results.csv")
appenders=()
for p in 1 2; do
    ( for i in $(seq 1 30); do echo "process $p row $i" > "$work/out/row-$p"; as "$A" "$driver" append "$work/mnt-a/results.csv" "$work/out/row-$p" >/dev/null; done ) &
    appenders+=($!)
done
wait "${appenders[@]}"
rows=$(grep -c "row" "$server/results.csv"); unique=$(sort -u "$server/results.csv" | grep -c "row")
if [ "$rows" = 60 ] && [ "$unique" = 60 ] && [ "$before" = "$(carried "$server/results.csv")" ]; then verdict "sshfs: 60 rows appended by two processes" 1 ""
else verdict "sshfs: 60 rows appended by two processes" 0 "$rows rows ($unique different); carries [$(carried "$server/results.csv" | tr '\n' ' ')]"; fi
echo "$label: $right right, $refused refused, $wrong wrong"
