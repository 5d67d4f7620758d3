"""Loopback stand-ins for a public-address service, a provider and a DNS
server, for the package check's boot of the installed package.

    python3 mock_services.py DIR LIFETIME

Writes DIR/urls (the address service's and the provider's URL, one a line),
then serves for LIFETIME seconds. The DNS server on 127.0.0.2:53 answers the
host's old address until the provider has accepted an update, then the new
one. Every request the provider accepts appends its target, without the
credentials, to DIR/updates.
"""

import base64
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

HOST = "home.example.org"
PUBLIC = "203.0.113.7"
OLD = "198.51.100.9"
AUTHORIZATION = "Basic " + base64.b64encode(b"ci-user:ci-password").decode("ascii")


def main():
    directory, lifetime = sys.argv[1], float(sys.argv[2])
    table = {HOST: OLD}
    updates = os.path.join(directory, "updates")

    def provider(request):
        if request.header("Authorization") != AUTHORIZATION:
            return harness.response(401, b"badauth")
        if request.target != "/nic/update?hostname=%s&myip=%s" % (HOST, PUBLIC):
            return harness.response(body=b"dnserr")
        table[HOST] = PUBLIC
        with open(updates, "a") as f:
            f.write(request.target + "\n")
        return harness.response(body=("good " + PUBLIC).encode("ascii"))

    address = harness.HttpServer(harness.fixed(harness.response(body=PUBLIC.encode("ascii"))),
                                 lifetime=lifetime)
    update = harness.HttpServer(provider, lifetime=lifetime)
    dns = harness.DnsServer(harness.address_table(table), "127.0.0.2", lifetime=lifetime)
    with open(os.path.join(directory, "urls.tmp"), "w") as f:
        f.write(address.url("/ip") + "\n" + update.url("/nic/update") + "\n")
    os.rename(os.path.join(directory, "urls.tmp"), os.path.join(directory, "urls"))
    time.sleep(lifetime)
    for server in (address, update, dns):
        server.stop()


if __name__ == "__main__":
    main()
