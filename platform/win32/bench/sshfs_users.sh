# Sourced by the sshfs wider runs (mark_run.sh, share_run.sh) after they set `driver`: checks the
# tools, makes three users a, b, c (b in the group "<stem>lab"), a server folder and an sshd on a
# loopback port nobody uses now that lets each user in by key; removes all of it on exit.
# Leaves: stem, work, server, A, B, C, LAB, port, sshd_pid, label.
label=${2:-$driver}
[ "$(id -u)" = 0 ] || { echo "needs root" >&2; exit 2; }
for tool in sshfs /usr/sbin/sshd getfacl getfattr setfacl setfattr flock; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
stem=qyrs$$
work=$(mktemp -d /tmp/qyr-share-run-XXXXXX)
chmod 755 "$work"
server=$work/server
mkdir -p "$server" /run/sshd "$work/out"
chmod 1777 "$work/out"
chmod 777 "$server"
cleanup() {
    for u in a b c; do fusermount3 -u "$work/mnt-$u" 2>/dev/null || umount -l "$work/mnt-$u" 2>/dev/null; done
    [ -n "${sshd_pid:-}" ] && kill "$sshd_pid" 2>/dev/null
    for u in a b c; do userdel -r "$stem$u" >/dev/null 2>&1; done
    groupdel "${stem}lab" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
groupadd "${stem}lab"
useradd -m -U -s /bin/sh "${stem}a"
useradd -m -U -s /bin/sh -G "${stem}lab" "${stem}b"
useradd -m -U -s /bin/sh "${stem}c"
A=${stem}a B=${stem}b C=${stem}c LAB=${stem}lab
# Without a password but not locked: sshd without PAM turns locked accounts away.
for u in a b c; do usermod -p '*' "$stem$u"; done
# sshd on a loopback port nobody uses now, keys only.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
ssh-keygen -q -t ed25519 -N '' -f "$work/hostkey"
cat > "$work/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $work/hostkey
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PidFile $work/sshd.pid
Subsystem sftp internal-sftp
CONF
/usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
sshd_pid=$!
for u in a b c; do
    user=$stem$u
    home=$(getent passwd "$user" | cut -d: -f6)
    mkdir -p "$home/.ssh"
    ssh-keygen -q -t ed25519 -N '' -f "$work/key-$u"
    cp "$work/key-$u.pub" "$home/.ssh/authorized_keys"
    chown -R "$user:" "$home/.ssh"
    chmod 700 "$home/.ssh"
done
for i in $(seq 1 100); do (echo > /dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done
