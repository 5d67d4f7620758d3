"""Runs the container image once against loopback stand-ins and checks what a
CronJob relies on: an https update, the exit code, the state file on the
volume and that the run is the image's unprivileged user's.

    unshare -n sh -c 'ip link set lo up && python3 tests/container/check_image.py IMAGE'

Needs root, and a private network namespace (the servers bind 127.0.0.1 and
DNS on 127.0.0.42:53). The image runs with `podman run --network=host` (the
host network is then the private namespace) where podman can run it;
otherwise its root file system is exported and the entry point is run in it
with chroot, as the image's user and with the image's environment, under
qemu-user for another architecture.
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

HOST = "home.example.org"
PUBLIC = "203.0.113.7"
OLD = "198.51.100.9"
DNS_ADDRESS = "127.0.0.42"
USER, PASSWORD = "image-user", "image-password"
CA_INSIDE = "/run/velmor-test-ca.pem"
LIMIT = 10 * 1000 * 1000  # octets
QEMU = {"arm64": "qemu-aarch64-static"}


def fail(message):
    print("image check failed: " + message, file=sys.stderr)
    sys.exit(1)


def podman(*args, **kwargs):
    return subprocess.run(["podman", *args], capture_output=True, timeout=120, **kwargs)


class Image:
    def __init__(self, name, work):
        inspected = podman("image", "inspect", name)
        if inspected.returncode != 0:
            fail("no image %s: %s" % (name, inspected.stderr.decode()))
        info = json.loads(inspected.stdout)[0]
        self.name = name
        self.size = info["Size"]
        self.arch = info["Architecture"]
        config = info["Config"]
        self.user = config.get("User", "")
        self.entrypoint = config.get("Entrypoint") or []
        self.env = dict(item.split("=", 1) for item in config.get("Env") or [])
        self.volumes = sorted((config.get("Volumes") or {}).keys())
        self.rootfs = os.path.join(work, "rootfs")
        os.mkdir(self.rootfs)
        container = podman("create", name).stdout.decode().strip()
        try:
            exported = subprocess.run(["sh", "-c", 'podman export "$1" | tar -x -C "$2"', "-",
                                       container, self.rootfs], timeout=120)
            if exported.returncode != 0:
                fail("podman export")
        finally:
            podman("rm", container)

    def uid_gid(self):
        user, _, group = self.user.partition(":")
        return int(user), int(group or user)


def host_arch():
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                          text=True).stdout.strip()


def main():
    if len(sys.argv) != 2:
        fail("usage: check_image.py IMAGE")
    if os.geteuid() != 0:
        print("skipped: the image check needs root")
        return
    work = tempfile.mkdtemp(prefix="velmor-image-")
    certs = harness.TestCertificates()
    servers = []
    try:
        image = Image(sys.argv[1], work)
        check(image, work, certs, servers)
    finally:
        for server in servers:
            server.stop()
        certs.remove()
        shutil.rmtree(work, ignore_errors=True)


def check(image, work, certs, servers):
    print("image %s: %d octets, %s, user %s, entry point %s, volumes %s"
          % (image.name, image.size, image.arch, image.user, image.entrypoint, image.volumes))
    if image.size > LIMIT:
        fail("the image is %d octets, above %d" % (image.size, LIMIT))
    if image.entrypoint != ["/usr/bin/velmor"] or image.volumes != ["/var/lib/velmor"]:
        fail("entry point or volume")
    if image.env.get("VELMOR_HOME") != "/var/lib/velmor":
        fail("VELMOR_HOME is %r" % image.env.get("VELMOR_HOME"))
    uid, gid = image.uid_gid()
    if uid == 0:
        fail("the image runs as root")
    with open(os.path.join(image.rootfs, "etc", "passwd")) as f:
        users = {line.split(":")[2]: line.split(":")[0] for line in f if line.count(":") >= 6}
    if users.get(str(uid)) != "velmor":
        fail("user %d is not velmor in the image's /etc/passwd" % uid)
    # The authorities where OpenSSL looks by default (the run below names a
    # test CA of its own, which no system bundle holds).
    bundle = os.path.join(image.rootfs, "etc", "ssl", "certs", "ca-certificates.crt")
    linked = os.path.join(image.rootfs, "usr", "lib", "ssl", "cert.pem")
    if os.path.getsize(bundle) < 10000 or os.readlink(linked) != "/etc/ssl/certs/ca-certificates.crt":
        fail("the image holds no CA bundle where OpenSSL looks for it")

    # The stand-ins: address service and provider over https, DNS that learns
    # the new address once the provider has accepted it.
    table = {HOST: OLD}
    authorization = "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
    updates = []

    def provider(request):
        if request.header("Authorization") != authorization:
            return harness.response(401, b"badauth")
        updates.append(request.target)
        table[HOST] = PUBLIC
        return harness.response(body=("good " + PUBLIC).encode())

    address = harness.HttpServer(harness.fixed(harness.response(body=PUBLIC.encode())),
                                 tls_context=certs.server_context(), lifetime=240)
    update = harness.HttpServer(provider, tls_context=certs.server_context(), lifetime=240)
    servers += [address, update]
    try:
        servers.append(harness.DnsServer(harness.address_table(table), DNS_ADDRESS, lifetime=240))
    except OSError as error:
        fail("cannot serve DNS on %s:53 (%s); run it as root in a private network namespace"
             % (DNS_ADDRESS, error))

    # The volume: the home directory as an administrator prepares it.
    volume = os.path.join(work, "volume")
    os.mkdir(volume, 0o700)
    os.chown(volume, uid, gid)
    ini = os.path.join(volume, "velmor.ini")
    with open(ini, "w") as f:
        f.write(harness.config(
            myip_url=address.url("/ip"), dns_server=DNS_ADDRESS, log=1,
            hosts=[{"host": HOST, "user": USER, "pass": PASSWORD,
                    "url": update.url("/nic/update?hostname=%HOST%&myip=%IP%")}]))
    os.chmod(ini, 0o600)
    os.chown(ini, uid, gid)
    ca = os.path.join(work, "ca.pem")
    shutil.copy(certs.ca_cert, ca)
    os.chmod(ca, 0o644)

    run = choose_runner(image, work, volume, ca)
    code, out, err = run()
    print("first run: exit %d\n%s%s" % (code, out, err))
    if code != 0 or "Host0: good " + PUBLIC not in out:
        fail("the first run did not update the host over https (exit %d)" % code)
    if updates != ["/nic/update?hostname=%s&myip=%s" % (HOST, PUBLIC)]:
        fail("the provider saw %r" % updates)
    for name in ("velmor.state", "log.txt", "velmor.ini"):
        status = os.stat(os.path.join(volume, name))
        if (status.st_uid, status.st_gid, status.st_mode & 0o777) != (uid, gid, 0o600):
            fail("%s on the volume: owner %d:%d, mode %o" % (name, status.st_uid, status.st_gid,
                                                             status.st_mode & 0o777))
    with open(os.path.join(volume, "velmor.state")) as f:
        state = f.read()
    if not any(line.startswith("host %s " % HOST) and " %s " % PUBLIC in line
               for line in state.splitlines()):
        fail("the state file records no update of %s:\n%s" % (HOST, state))

    code, out, err = run()
    print("second run: exit %d\n%s%s" % (code, out, err))
    if code != 1 or "Host0: IP = Own public IP - No update needed" not in out:
        fail("the second run is not 'current' with exit 1 (exit %d)" % code)
    if len(updates) != 1:
        fail("the second run sent an update")
    print("image check passed")


def choose_runner(image, work, volume, ca):
    """`podman run` where it works here, else the exported root file system."""
    def podman_run():
        result = podman("run", "--rm", "--network=host", "-v", volume + ":/var/lib/velmor",
                        "-v", ca + ":" + CA_INSIDE + ":ro", "-e", "SSL_CERT_FILE=" + CA_INSIDE,
                        image.name)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    probe = podman("run", "--rm", "--network=host", image.name, "--version")
    if probe.returncode == 0:
        print("running the image with podman run")
        return podman_run
    print("podman run does not work here (%s); running the entry point from the exported "
          "root file system under chroot" % probe.stderr.decode().strip().splitlines()[-1:])

    root = image.rootfs
    home = os.path.join(root, "var", "lib", "velmor")
    shutil.rmtree(home)
    os.mkdir(home)
    os.makedirs(os.path.join(root, os.path.dirname(CA_INSIDE).lstrip("/")), exist_ok=True)
    shutil.copy(ca, os.path.join(root, CA_INSIDE.lstrip("/")))
    uid, gid = image.uid_gid()
    command = list(image.entrypoint)
    if image.arch != host_arch():
        emulator = shutil.which(QEMU.get(image.arch, ""))
        if not emulator:
            fail("no emulator for %s (qemu-user-static)" % image.arch)
        shutil.copy(emulator, os.path.join(root, "usr", "bin", "qemu-static"))
        command = ["/usr/bin/qemu-static"] + command
    env = dict(image.env, SSL_CERT_FILE=CA_INSIDE)

    def chroot_run():
        # A mount namespace of its own binds the volume, as the container would.
        script = ('mount --bind "$1" "$2" && shift 2 && exec chroot --userspec=%d:%d '
                  '--groups=%d "$@"' % (uid, gid, gid))
        # The environment is the image's alone; its PATH also finds the tools
        # here (mount, chroot) on the way in.
        result = subprocess.run(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "-", volume,
             home, root] + command,
            capture_output=True, timeout=120, cwd="/", env=env)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    return chroot_run


if __name__ == "__main__":
    main()
