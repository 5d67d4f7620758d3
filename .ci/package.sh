#!/usr/bin/env bash
# The Debian package: builds it with dpkg-buildpackage from a copy of the
# sources, checks it with lintian and the systemd units with systemd-analyze,
# installs it on this machine, runs the installed program as the service
# account on a fresh home, then removes and purges it and checks what is left.
# Then, where the machine allows it, it boots systemd as PID 1 in private
# namespaces over an overlay of the root file system, installs the package
# there and lets the service and the timer update a host at loopback
# stand-ins for the address service, the provider and the DNS server.
# Needs root (dpkg -i); .ci/run installs the tools.
set -euo pipefail
cd "$(dirname "$0")/.."

home=/var/lib/velmor
work=$(mktemp -d)
boot_pid=
boot_cgroup=
trap 'stop_boot; rm -rf "$work"' EXIT

fail() { echo "package check failed: $*" >&2; exit 1; }

# Ends the boot of the last part, if one is running: SIGKILL to PID 1 of the
# namespace ends every process in it, and unshare, its parent, then reaps it
# and ends. Should unshare die first, it sends PID 1 a SIGKILL itself. The
# cgroup subtree goes last.
stop_boot() {
  if [ -n "$boot_pid" ] && kill -0 "$boot_pid" 2>/dev/null; then
    local child
    child=$(awk '{print $1}' "/proc/$boot_pid/task/$boot_pid/children" 2>/dev/null) || true
    [ -z "$child" ] || kill -KILL "$child" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$boot_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$boot_pid" 2>/dev/null || true
    wait "$boot_pid" 2>/dev/null || true
  fi
  boot_pid=
  if [ -n "$boot_cgroup" ] && [ -d "$boot_cgroup" ]; then
    for _ in $(seq 50); do
      find "$boot_cgroup" -depth -type d -exec rmdir {} + 2>/dev/null || true
      [ -d "$boot_cgroup" ] || break
      sleep 0.1
    done
    [ ! -d "$boot_cgroup" ] || echo "warning: $boot_cgroup is still there" >&2
  fi
  boot_cgroup=
}

# A package left over from an earlier run would hide a missing install step.
case "$(dpkg-query -W -f='${Status}' velmor 2>/dev/null || true)" in
  *" installed" | *" config-files" | *" half-"*) dpkg --purge velmor >/dev/null ;;
esac
[ ! -e "$home" ] || fail "$home exists before the package is installed"
# A purge keeps the system user and group (see below); the install has to
# create them again.
if getent passwd velmor >/dev/null; then userdel velmor; fi
if getent group velmor >/dev/null; then groupdel velmor; fi

echo "-- dpkg-buildpackage"
# dpkg-buildpackage writes the packages into the parent of the source tree.
mkdir "$work/velmor"
git ls-files -z --cached --others --exclude-standard | grep -zv '^build' |
  tar --null -T - -cf - | tar -xf - -C "$work/velmor"
(cd "$work/velmor" && dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
  { tail -n 40 "$work/build.log"; fail "dpkg-buildpackage"; }
deb=$(echo "$work"/velmor_*_amd64.deb)
dpkg-deb -c "$deb"
[ "$(dpkg-deb -f "$deb" Recommends)" = logrotate ] || fail "logrotate is not recommended"
[ "$(dpkg-deb -f "$deb" Provides)" = dyndns-client ] || fail "no Provides: dyndns-client"

echo "-- lintian (info tags shown too; debian/velmor.lintian-overrides says why one is overridden)"
lint=0
# Every tag fails the check, info tags included, except the one false
# positive that debian/velmor.lintian-overrides explains: whether the program
# shows it depends on how the compiler lays out a message text, so lintian
# reports it either overridden or, in a build without it, the override as
# unused; neither is a finding.
findings=$(lintian -I --pedantic --fail-on error,warning,pedantic --info "$work"/velmor_*.changes 2>&1) || lint=$?
printf '%s\n' "$findings" | grep -v 'running with root privileges' || true
[ "$lint" -eq 0 ] || fail "lintian"
unexpected=$(printf '%s\n' "$findings" | grep '^[EWIPX]: ' |
  grep -v '^I: velmor: unused-override spelling-error-in-binary nam name \[usr/bin/velmor\]' || true)
[ -z "$unexpected" ] || fail "lintian: $unexpected"

echo "-- the binary is stripped, its symbols are in the -dbgsym package"
dpkg-deb -x "$deb" "$work/root"
! readelf -S "$work/root/usr/bin/velmor" | grep '\.debug_info' >/dev/null || fail "velmor is not stripped"
dpkg-deb -c "$work"/velmor-dbgsym_*_amd64.deb | grep '/usr/lib/debug/.build-id/.*\.debug$' >/dev/null ||
  fail "no debug symbols in velmor-dbgsym"

echo "-- dpkg -i: a first install says what to fill in and how to enable the timer"
install_line="velmor: fill in $home/velmor.ini (examples in /usr/share/doc/velmor/examples/), then start the runs with: systemctl enable --now velmor.timer"
dpkg -i "$deb" | tee "$work/install.log"
grep -qxF "$install_line" "$work/install.log" || fail "the first install did not say: $install_line"
getent passwd velmor >/dev/null || fail "no user velmor"
[ "$(stat -c '%U:%G %a' "$home")" = "velmor:velmor 700" ] || fail "$home: $(stat -c '%U:%G %a' "$home")"
# Until velmor.ini is filled in, every run would fail: the administrator
# enables the timer after setting up.
[ ! -e /etc/systemd/system/timers.target.wants/velmor.timer ] || fail "velmor.timer is enabled at install"
hooks=(ppp-ip-up:/etc/ppp/ip-up.d/velmor
       networkmanager-dispatcher:/etc/NetworkManager/dispatcher.d/90-velmor
       networkd-dispatcher:/etc/networkd-dispatcher/routable.d/velmor)
for hook in "${hooks[@]}"; do
  cmp -s "dist/hooks/${hook%%:*}" "${hook#*:}" || fail "${hook#*:} is not dist/hooks/${hook%%:*}"
  [ "$(stat -c '%U %a' "${hook#*:}")" = "root 755" ] || fail "${hook#*:}: $(stat -c '%U %a' "${hook#*:}")"
done
examples=/usr/share/doc/velmor/examples
for provider in noip dyn dynu strato ovhcloud dynv6; do
  grep -q '^Pass0=PASSWORD$' "$examples/$provider.ini" || fail "no example $examples/$provider.ini"
done

echo "-- systemd-analyze on the installed units"
units=(/lib/systemd/system/velmor.service /lib/systemd/system/velmor.timer)
verify=$(systemd-analyze verify "${units[@]}" 2>&1) || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
systemd-analyze security --offline=yes "${units[0]}" | tail -n 1
# The threshold is the exposure times ten: at most 2.0.
systemd-analyze security --offline=yes --threshold=20 "${units[0]}" >/dev/null ||
  fail "exposure above 2.0"

echo "-- the installed program as velmor: a first run writes the template and points to the examples"
first_run="No MyIPUrl is set. Update aborted.
velmor: fill in $home/velmor.ini; /usr/share/doc/velmor/examples/ holds a configuration for each provider"
set +e
output=$(cd / && runuser -u velmor -- velmor 2>&1)
code=$?
set -e
printf '%s\n' "$output"
[ "$code" -eq 8 ] || fail "first run as velmor: exit $code"
[ "$output" = "$first_run" ] || fail "first run: unexpected output"
grep -q '^MyIPUrl=' "$home/velmor.ini" || fail "no template in $home"
[ "$(stat -c %U "$home/velmor.ini")" = velmor ] || fail "velmor.ini not owned by velmor"

echo "-- a hand run as root leaves the files to velmor"
rm "$home/velmor.ini"
set +e
(cd / && velmor >/dev/null 2>&1)
code=$?
set -e
[ "$code" -eq 8 ] || fail "first run as root: exit $code"
[ "$(stat -c %U "$home/velmor.ini")" = velmor ] || fail "a run as root left velmor.ini to $(stat -c %U "$home/velmor.ini")"

echo "-- logrotate rotates the log as velmor; the new log is 0600 whatever the old one was"
runuser -u velmor -- sh -c "umask 022; echo line >$home/log.txt"
logrotate --force --state "$work/logrotate.state" /etc/logrotate.d/velmor
[ -f "$home/log.txt.1" ] || fail "log.txt was not rotated"
[ "$(stat -c '%U:%G %a %s' "$home/log.txt")" = "velmor:velmor 600 0" ] ||
  fail "new log.txt: $(stat -c '%U:%G %a %s' "$home/log.txt")"

echo "-- dpkg -r keeps only the home and the configuration"
dpkg -r velmor
# The conffiles (logrotate, the hooks) stay until the purge, as dpkg keeps the
# configuration of every removed package.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' | while read -r path; do
  [ -d "$path" ] || [[ "$path" == /etc/* ]] || [ ! -e "$path" ] ||
    fail "$path is still there after dpkg -r"
done
[ -f "$home/velmor.ini" ] || fail "dpkg -r removed $home"

echo "-- dpkg --purge removes the home and the configuration, keeps the user"
dpkg --purge velmor
[ ! -e "$home" ] || fail "$home is still there after the purge"
getent passwd velmor >/dev/null || fail "the purge removed the user velmor"
getent group velmor >/dev/null || fail "the purge removed the group velmor"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' | while read -r path; do
  [[ "$path" != /etc/* ]] || [ -d "$path" ] || [ ! -e "$path" ] ||
    fail "$path is still there after the purge"
done

# The service under a real systemd: PID 1 of private PID, mount, UTS, IPC,
# network and cgroup namespaces, in a cgroup2 subtree of its own, over an
# overlay of / whose upper layer is a tmpfs, so that nothing it does reaches
# this machine. Its default target is basic.target and timers.target; units
# that touch the kernel (modules, sysctl, clock, udev, audit, kernel file
# systems) and the other timers are masked inside the overlay only.
boot_check() {
  echo "-- the package under systemd as PID 1 in private namespaces"
  local why='' cgroot=''
  if [ "$(id -u)" -ne 0 ]; then why="not root"
  elif [ ! -x /lib/systemd/systemd ]; then why="systemd is not installed"
  elif ! command -v unshare >/dev/null || ! command -v nsenter >/dev/null; then why="no unshare/nsenter"
  elif ! command -v ip >/dev/null; then why="no ip (iproute2)"
  elif ! grep -qw overlay /proc/filesystems; then why="no overlay file system"
  elif [ "$(stat -fc %T /sys/fs/cgroup)" = cgroup2fs ]; then cgroot=/sys/fs/cgroup
  elif [ "$(stat -fc %T /sys/fs/cgroup/unified 2>/dev/null)" = cgroup2fs ]; then cgroot=/sys/fs/cgroup/unified
  else why="no cgroup2 hierarchy"
  fi
  if [ -z "$why" ]; then
    boot_cgroup=$cgroot/velmor-ci-$$
    mkdir "$boot_cgroup" 2>/dev/null || { boot_cgroup=; why="cannot create a cgroup under $cgroot"; }
  fi
  if [ -n "$why" ]; then
    echo "skipped: cannot boot systemd here ($why)"
    return 0
  fi

  mkdir "$work/ns"
  : >"$work/console"
  cat >"$work/pid1.sh" <<'EOF'
#!/bin/bash
# PID 1 of the new namespaces until it becomes systemd.
set -euo pipefail
state=$1 console=$2 files=$3
mount --make-rprivate /
mount -t tmpfs -o mode=0755 tmpfs "$state"
mkdir "$state/upper" "$state/work" "$state/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$state/upper,workdir=$state/work" "$state/root"
r=$state/root
mount -t proc proc "$r/proc"
mount -t sysfs -o ro sysfs "$r/sys"
mount -t cgroup2 cgroup2 "$r/sys/fs/cgroup"
mount -t tmpfs -o mode=0755 tmpfs "$r/dev"
for node in null zero full random urandom tty console; do
  touch "$r/dev/$node"
done
for node in null zero full random urandom tty; do
  mount --bind "/dev/$node" "$r/dev/$node"
done
mount --bind "$console" "$r/dev/console"
mkdir "$r/dev/pts" "$r/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$r/dev/pts"
ln -s pts/ptmx "$r/dev/ptmx"
mount -t tmpfs tmpfs "$r/dev/shm"
mount -t tmpfs -o mode=0755 tmpfs "$r/run"
# The package and the stand-in services (systemd empties /tmp at boot).
mkdir -p "$r/srv/velmor-ci"
mount --bind -o ro "$files" "$r/srv/velmor-ci"
ip link set lo up

units=$r/etc/systemd/system
cat >"$units/velmor-ci.target" <<'UNIT'
[Unit]
Description=Package check
Requires=basic.target timers.target
After=basic.target timers.target
AllowIsolate=yes
UNIT
ln -sf velmor-ci.target "$units/default.target"
for unit in systemd-modules-load.service systemd-sysctl.service systemd-binfmt.service \
    proc-sys-fs-binfmt_misc.automount proc-sys-fs-binfmt_misc.mount \
    sys-kernel-config.mount sys-kernel-debug.mount sys-kernel-tracing.mount \
    sys-fs-fuse-connections.mount dev-hugepages.mount dev-mqueue.mount \
    systemd-udevd.service systemd-udevd-control.socket systemd-udevd-kernel.socket \
    systemd-udev-trigger.service systemd-udev-settle.service systemd-hwdb-update.service \
    systemd-timesyncd.service systemd-journald-audit.socket systemd-pstore.service \
    systemd-random-seed.service systemd-remount-fs.service systemd-firstboot.service \
    systemd-machine-id-commit.service; do
  ln -sf /dev/null "$units/$unit"
done
for timer in "$r"/lib/systemd/system/*.timer "$units"/*.timer "$units"/*/*.timer; do
  [ -e "$timer" ] || [ -L "$timer" ] || continue
  [ "$(basename "$timer")" != velmor.timer ] || continue
  ln -sf /dev/null "$units/$(basename "$timer")"
done

# A container image's policy-rc.d would keep the maintainer scripts from
# starting units, unlike on a real system.
rm -f "$r/usr/sbin/policy-rc.d"

mkdir -p "$r/oldroot"
cd "$r"
pivot_root . oldroot
umount -l /oldroot
exec env -i container=velmor-ci /lib/systemd/systemd
EOF

  # The subshell moves itself into the subtree, then becomes unshare.
  (echo "$BASHPID" >"$boot_cgroup/cgroup.procs" &&
   exec unshare --pid --mount --uts --net --ipc --cgroup --fork --kill-child \
     bash "$work/pid1.sh" "$work/ns" "$work/console" "$work") </dev/null >"$work/boot.log" 2>&1 &
  boot_pid=$!

  boot_fail() {
    echo "--- boot output"; cat "$work/boot.log"
    echo "--- console"; tail -n 40 "$work/console"
    [ -z "${pid1:-}" ] || { echo "--- journal"; inside journalctl -b --no-pager | tail -n 60; } || true
    fail "$@"
  }
  local pid1='' deadline=$((SECONDS + 30))
  until [ -n "$pid1" ] && [ "$(cat "/proc/$pid1/comm" 2>/dev/null)" = systemd ]; do
    pid1=$(awk '{print $1}' "/proc/$boot_pid/task/$boot_pid/children" 2>/dev/null)
    kill -0 "$boot_pid" 2>/dev/null || { pid1=; boot_fail "the namespace ended before systemd started"; }
    [ "$SECONDS" -lt "$deadline" ] || { pid1=; boot_fail "systemd did not start within 30 s"; }
    sleep 0.2
  done
  inside() { timeout 60 nsenter --target "$pid1" --all "$@"; }
  until inside test -S /run/systemd/private; do
    [ "$SECONDS" -lt "$deadline" ] || boot_fail "systemd did not open its socket within 30 s"
    sleep 0.2
  done
  local state
  state=$(inside systemctl is-system-running --wait) || true
  [ "$state" = running ] || { inside systemctl --failed --no-pager || true; boot_fail "system state $state"; }
  inside systemd-detect-virt --container >/dev/null || boot_fail "systemd does not see a container"

  # velmor.service's last start (0: never) and its outcome.
  started() { inside systemctl show -P ExecMainStartTimestampMonotonic velmor.service; }
  outcome() { inside systemctl show -P Result velmor.service; inside systemctl show -P ExecMainStatus velmor.service; }
  wait_for_run() { # the start stamp before; waits for a later run to end
    local stamp active deadline=$((SECONDS + 40))
    while :; do
      stamp=$(started)
      active=$(inside systemctl show -P ActiveState velmor.service)
      [ "$stamp" = "$1" ] || [ "$active" = activating ] || break
      [ "$SECONDS" -lt "$deadline" ] || boot_fail "no run of velmor.service within 40 s"
      sleep 0.3
    done
  }
  no_failed_unit() {
    local failed
    failed=$(inside systemctl list-units --failed --plain --no-legend)
    [ -z "$failed" ] || boot_fail "failed units: $failed"
  }

  echo "   installed, not configured: no run, no failed unit"
  inside dpkg -i "/srv/velmor-ci/${deb#"$work"/}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; boot_fail "dpkg -i"; }
  sed -n "/^Setting up/,\$p" "$work/dpkg.log"
  [ "$(inside systemctl is-enabled velmor.timer)" = disabled ] || boot_fail "velmor.timer is enabled at install"
  [ "$(inside systemctl is-active velmor.timer)" = inactive ] || boot_fail "velmor.timer is active at install"
  inside /etc/NetworkManager/dispatcher.d/90-velmor eth0 up || boot_fail "the hook failed"
  sleep 1
  [ "$(started)" = 0 ] || boot_fail "velmor.service ran before it was set up"
  no_failed_unit

  echo "   set up as the README says, against loopback stand-ins"
  inside mkdir /run/velmor-ci
  inside systemd-run --quiet --unit=velmor-ci-mocks -p RuntimeMaxSec=200 /usr/bin/python3 \
    /srv/velmor-ci/velmor/tests/package/mock_services.py /run/velmor-ci 180
  deadline=$((SECONDS + 20))
  until inside test -e /run/velmor-ci/urls; do
    [ "$SECONDS" -lt "$deadline" ] || boot_fail "the stand-in services did not start"
    sleep 0.2
  done
  local myip_url update_url output
  { read -r myip_url; read -r update_url; } < <(inside cat /run/velmor-ci/urls)
  output=$(inside runuser -u velmor -- velmor 2>&1) && boot_fail "a first run ended with exit 0"
  [ "$output" = "$first_run" ] || boot_fail "first run: $output"
  inside runuser -u velmor -- install -m 600 /usr/share/doc/velmor/examples/noip.ini "$home/velmor.ini"
  printf '%s\n' "s|^UpdateUrl=.*|UpdateUrl=$update_url?hostname=%HOST%\\&myip=%IP%|" \
    "s|^Host0=.*|Host0=home.example.org|" "s|^User0=.*|User0=ci-user|" \
    "s|^Pass0=.*|Pass0=ci-password|" "s|^MyIPUrl=.*|MyIPUrl=$myip_url|" \
    "s|^DNSServer=.*|DNSServer=127.0.0.2|" "s|^UserAgent=.*|UserAgent=velmor/1.0.0 ci@example.org|" |
    inside tee /run/velmor-ci/edit.sed >/dev/null
  # A stand-in for an editor: like vim, it keeps a history (which would hold
  # the password) in $HOME, and it makes the edits of edit.sed.
  inside mkdir /run/velmor-ci/bin
  printf '%s\n' '#!/bin/sh' 'echo "history of an edit of $1" >"$HOME/.viminfo"' \
    'exec sed -i -f /run/velmor-ci/edit.sed "$1"' | inside tee /run/velmor-ci/bin/editor >/dev/null
  inside chmod 755 /run/velmor-ci/bin/editor
  local editor_path=/run/velmor-ci/bin:/usr/sbin:/usr/bin:/sbin:/bin
  [ "$(inside env PATH="$editor_path" runuser -u velmor -- sh -c 'command -v editor')" = \
    /run/velmor-ci/bin/editor ] || boot_fail "the account does not find the stand-in editor"
  # The stand-in is faithful: an editor run as the account leaves its history
  # in the account's home.
  inside env PATH="$editor_path" runuser -u velmor -- editor "$home/velmor.ini"
  inside test -e "$home/.viminfo" || boot_fail "the stand-in editor left no history in $home"
  inside rm "$home/.viminfo"
  inside runuser -u velmor -- install -m 600 /usr/share/doc/velmor/examples/noip.ini "$home/velmor.ini"
  echo "   the README's editing recipe (as root without sudo) leaves no editor history in $home"
  local recipe listing
  recipe=$(sed -n 's/^ *\(f=$(mktemp) .*\)$/\1/p' README.md)
  [ -n "$recipe" ] || boot_fail "no editing recipe in the README"
  listing=$(inside ls -A "$home")
  inside env PATH="$editor_path" HOME=/root bash -c "$recipe" || boot_fail "the editing recipe failed: $recipe"
  [ "$(inside ls -A "$home")" = "$listing" ] || boot_fail "the editing recipe left files in $home: $(inside ls -A "$home")"
  [ "$(inside stat -c '%U:%G %a' "$home/velmor.ini")" = "velmor:velmor 600" ] ||
    boot_fail "the editing recipe changed velmor.ini's owner or mode: $(inside stat -c '%U:%G %a' "$home/velmor.ini")"
  inside grep -qx 'Pass0=ci-password' "$home/velmor.ini" || boot_fail "the editing recipe did not save the edit"

  echo "   systemctl start velmor.service: the host is updated"
  inside systemctl start velmor.service || boot_fail "systemctl start velmor.service"
  [ "$(outcome | tr '\n' ' ')" = "success 0 " ] || boot_fail "velmor.service: $(outcome | tr '\n' ' ')"
  # systemctl status exits 3 for a unit that is not running.
  unit_status() { inside systemctl status --no-pager velmor.service || true; }
  local status_text
  local journal
  journal=$(inside journalctl -u velmor.service -o cat --no-pager)
  for line in "Own public IP: 203.0.113.7" "Hosts to update: 1" \
      'LocalIP: "203.0.113.7" - HostIP: "198.51.100.9"' "Host0: good 203.0.113.7" \
      "Updateprozess finished"; do
    grep -qxF "$line" <<<"$journal" || { echo "$journal"; boot_fail "no line '$line' in the journal"; }
  done
  ! grep -q "ci-password\\|$update_url" <<<"$journal" || boot_fail "credentials or the URL in the journal"
  [ "$(inside stat -c '%U:%G %a' "$home/velmor.ini" "$home/log.txt" | tr '\n' ' ')" = \
    "velmor:velmor 600 velmor:velmor 600 " ] || boot_fail "files in $home: $(inside ls -l "$home")"
  inside grep -q ': Host0: good 203.0.113.7' "$home/log.txt" || boot_fail "log.txt: $(inside cat "$home/log.txt")"
  [ "$(inside cat /run/velmor-ci/updates | wc -l)" = 1 ] || boot_fail "the provider saw $(inside cat /run/velmor-ci/updates | wc -l) updates"

  echo "   systemctl enable --now velmor.timer: the timer starts a run (a drop-in makes it due at once)"
  inside mkdir -p /etc/systemd/system/velmor.timer.d
  printf '[Timer]\nOnCalendar=\nOnActiveSec=2s\nRandomizedDelaySec=0\n' |
    inside tee /etc/systemd/system/velmor.timer.d/due-now.conf >/dev/null
  inside systemctl daemon-reload
  local before
  before=$(started)
  inside systemctl enable --now velmor.timer 2>/dev/null || boot_fail "systemctl enable --now velmor.timer"
  wait_for_run "$before"
  [ "$(outcome | tr '\n' ' ')" = "success 1 " ] || boot_fail "the timer's run: $(outcome | tr '\n' ' ')"
  inside journalctl -u velmor.service -o cat --no-pager |
    grep -qxF "Host0: IP = Own public IP - No update needed" || boot_fail "the timer's run: no 'No update needed'"
  # As the documentation says: a current host's run is a success that shows
  # its exit code 1 as FAILURE.
  status_text=$(unit_status)
  grep -F 'status=1/FAILURE' <<<"$status_text" && grep -F 'Deactivated successfully' <<<"$status_text" ||
    { echo "$status_text"; boot_fail "systemctl status does not show status=1/FAILURE beside 'Deactivated successfully'"; }

  echo "   with the timer enabled, the NetworkManager and PPP hooks start a run"
  for hook in "/etc/NetworkManager/dispatcher.d/90-velmor eth0 dhcp4-change" \
      "/etc/ppp/ip-up.d/velmor ppp0 /dev/ttyS0 115200 198.51.100.7 198.51.100.1" \
      "/etc/networkd-dispatcher/routable.d/velmor"; do
    before=$(started)
    # shellcheck disable=SC2086
    inside env IFACE=eth0 STATE=routable $hook || boot_fail "$hook failed"
    wait_for_run "$before"
    [ "$(outcome | tr '\n' ' ')" = "success 1 " ] || boot_fail "the run from $hook: $(outcome | tr '\n' ' ')"
  done
  no_failed_unit

  echo "   a refusal leaves the unit failed, with its line at warning priority in the journal"
  inside runuser -u velmor -- sed -i -e 's|^Pass0=.*|Pass0=not-the-password|' -e 's|^Force=.*|Force=1|' \
    "$home/velmor.ini"
  inside systemctl start velmor.service 2>/dev/null && boot_fail "a refused run counted as a success"
  [ "$(outcome | tr '\n' ' ')" = "exit-code 11 " ] || boot_fail "the refused run: $(outcome | tr '\n' ' ')"
  [ "$(inside systemctl is-failed velmor.service)" = failed ] || boot_fail "the refused run did not leave the unit failed"
  status_text=$(unit_status)
  grep -E 'Active:|status=|Failed with' <<<"$status_text" || true
  grep -q 'Active: failed' <<<"$status_text" || { echo "$status_text"; boot_fail "systemctl status does not show the failed unit"; }
  local warnings
  warnings=$(inside journalctl -u velmor.service -p warning -o cat --no-pager)
  printf '%s\n' "$warnings" | sed 's/^/     journal -p warning: /'
  grep -qxF "Host0: badauth" <<<"$warnings" || boot_fail "no 'Host0: badauth' at warning priority"
  grep -qF "Host0 (home.example.org) is now held" <<<"$warnings" || boot_fail "the hold is not at warning priority"
  ! grep -q "^Own public IP\|^Host0: good\|No update needed" <<<"$warnings" ||
    boot_fail "lines of normal runs at warning priority"
  ! grep -q '^<[0-9]>' <<<"$(inside journalctl -u velmor.service -o cat --no-pager)" ||
    boot_fail "a priority prefix reached the journal's text"
  inside runuser -u velmor -- sed -i 's|^Pass0=.*|Pass0=ci-password|' "$home/velmor.ini"
  inside systemctl reset-failed velmor.service
  no_failed_unit

  echo "   installing the package again keeps the timer enabled and running"
  inside dpkg -i "/srv/velmor-ci/${deb#"$work"/}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; boot_fail "dpkg -i again"; }
  ! grep -qF "$install_line" "$work/dpkg.log" || boot_fail "an upgrade repeated the first install's line"
  [ "$(inside systemctl is-enabled velmor.timer)" = enabled ] || boot_fail "velmor.timer is no longer enabled"
  [ "$(inside systemctl is-active velmor.timer)" = active ] || boot_fail "velmor.timer is no longer active"
  no_failed_unit

  echo "   dpkg --purge disables the timer and removes its stamp and logrotate's entry"
  inside logrotate --force /etc/logrotate.d/velmor || boot_fail "logrotate"
  inside grep -q '^"/var/lib/velmor/log.txt"' /var/lib/logrotate/status || boot_fail "logrotate recorded no entry"
  inside test -e /var/lib/systemd/timers/stamp-velmor.timer || boot_fail "the timer left no stamp"
  inside dpkg --purge velmor >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; boot_fail "dpkg --purge"; }
  inside test ! -e /etc/systemd/system/timers.target.wants/velmor.timer || boot_fail "the timer is still enabled after the purge"
  inside test ! -e /var/lib/systemd/timers/stamp-velmor.timer || boot_fail "the timer's stamp is still there after the purge"
  ! inside grep -q '/var/lib/velmor/' /var/lib/logrotate/status || boot_fail "logrotate's entry is still there after the purge"

  echo "   systemctl poweroff"
  inside systemctl --no-block poweroff 2>/dev/null || true
  deadline=$((SECONDS + 30))
  while kill -0 "$boot_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || boot_fail "systemd did not power off within 30 s"
    sleep 0.2
  done
  wait "$boot_pid" || true
  boot_pid=
  [ -z "$(find "$boot_cgroup" -name cgroup.procs -exec cat {} +)" ] || fail "processes left in $boot_cgroup"
  stop_boot
}

boot_check
echo "package check passed"
