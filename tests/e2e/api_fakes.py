"""Loopback stand-ins of the three record APIs (Cloudflare v4, DigitalOcean
v2, Route 53 2013-04-01), built from their published API references: each
keeps records, answers reads and changes as the real API does, checks the
credentials (Route 53: the Signature Version 4 signature, and the time it
carries) and can be told to answer the next requests with a fixed reply.
Each is a handler for harness.HttpServer."""

import datetime
import hashlib
import hmac
import json
import urllib.parse
import xml.etree.ElementTree as ElementTree
from xml.sax.saxutils import escape as xml_escape

from harness import response

ROUTE53_NS = "https://route53.amazonaws.com/doc/2013-04-01/"


def json_response(status, document, headers=()):
    return response(status=status, body=json.dumps(document),
                    headers=["Content-Type: application/json"] + list(headers))


def method_of(request):
    return request.request_line.split(" ")[0]


class Fake:
    """What every stand-in shares: scripted replies ahead of the real ones."""

    def __init__(self):
        self.scripted = []   # raw answers for the next requests, in order

    def __call__(self, request):
        if self.scripted:
            return self.scripted.pop(0)
        path, _, query = request.target.partition("?")
        return self.answer(request, method_of(request), path,
                           urllib.parse.parse_qs(query, keep_blank_values=True))


class CloudflareFake(Fake):
    """Zones by id and name, DNS records with their ttl, proxied flag and
    comment; a token is accepted as "Authorization: Bearer TOKEN"."""

    PREFIX = "/client/v4"

    def __init__(self, token, zones):
        super().__init__()
        self.token = token
        self.zones = dict(zones)   # name -> id
        self.records = []          # dicts as the API shows them
        self.next_id = 1

    def add(self, zone, record_type, name, content, ttl=300, proxied=True, comment="mine"):
        record = {"id": "rec%d" % self.next_id, "zone_id": self.zones[zone], "type": record_type,
                  "name": name, "content": content, "ttl": ttl, "proxied": proxied,
                  "comment": comment}
        self.next_id += 1
        self.records.append(record)
        return record

    @staticmethod
    def failure(status, code, message):
        return json_response(status, {"success": False, "errors": [{"code": code,
                                                                    "message": message}],
                                      "messages": [], "result": None})

    @staticmethod
    def success(result):
        return json_response(200, {"success": True, "errors": [], "messages": [],
                                   "result": result})

    def answer(self, request, method, path, query):
        if request.header("Authorization") != "Bearer " + self.token:
            return self.failure(403, 10000, "Authentication error")
        if not path.startswith(self.PREFIX):
            return self.failure(404, 7000, "No route for that URI")
        parts = path[len(self.PREFIX):].strip("/").split("/")
        if parts == ["zones"] and method == "GET":
            name = query.get("name", [""])[0]
            found = [{"id": zone_id, "name": zone_name} for zone_name, zone_id in
                     self.zones.items() if zone_name == name]
            return self.success(found)
        if len(parts) < 3 or parts[0] != "zones" or parts[2] != "dns_records":
            return self.failure(404, 7000, "No route for that URI")
        zone_id = parts[1]
        if zone_id not in self.zones.values():
            return self.failure(404, 7003, "Could not route to %s, perhaps your object "
                                           "identifier is invalid?" % path)
        if len(parts) == 3 and method == "GET":
            found = [r for r in self.records if r["zone_id"] == zone_id
                     and r["type"] == query.get("type", [""])[0]
                     and r["name"] == query.get("name", [""])[0]]
            return self.success(found)
        body = json.loads(request.body or b"{}")
        if len(parts) == 3 and method == "POST":
            record = dict(body, id="rec%d" % self.next_id, zone_id=zone_id)
            self.next_id += 1
            self.records.append(record)
            return self.success(record)
        if len(parts) == 4 and method == "PATCH":
            for record in self.records:
                if record["id"] == parts[3] and record["zone_id"] == zone_id:
                    record.update(body)
                    return self.success(record)
            return self.failure(404, 81044, "Record does not exist.")
        return self.failure(405, 10405, "Method not allowed")


class DigitalOceanFake(Fake):
    """Domains and their records; "name" filters by the full name, records
    are kept by their name within the domain ("@" for the domain itself)."""

    PREFIX = "/v2/domains/"

    def __init__(self, token, domains):
        super().__init__()
        self.token = token
        self.records = {domain: [] for domain in domains}
        self.next_id = 28448430

    def add(self, domain, record_type, name, data, ttl=1800):
        self.next_id += 1
        record = {"id": self.next_id, "type": record_type, "name": name, "data": data,
                  "priority": None, "port": None, "ttl": ttl, "weight": None, "flags": None,
                  "tag": None}
        self.records[domain].append(record)
        return record

    @staticmethod
    def full_name(record, domain):
        return domain if record["name"] == "@" else record["name"] + "." + domain

    def answer(self, request, method, path, query):
        if request.header("Authorization") != "Bearer " + self.token:
            return json_response(401, {"id": "unauthorized",
                                       "message": "Unable to authenticate you"})
        parts = path[len(self.PREFIX):].split("/") if path.startswith(self.PREFIX) else []
        if len(parts) < 2 or parts[1] != "records" or parts[0] not in self.records:
            return json_response(404, {"id": "not_found", "message": "The resource you were "
                                       "accessing could not be found."})
        domain, records = parts[0], self.records[parts[0]]
        if len(parts) == 2 and method == "GET":
            found = [r for r in records if r["type"] == query.get("type", [""])[0]
                     and self.full_name(r, domain) == query.get("name", [""])[0]]
            return json_response(200, {"domain_records": found, "links": {},
                                       "meta": {"total": len(found)}})
        body = json.loads(request.body or b"{}")
        if len(parts) == 2 and method == "POST":
            record = self.add(domain, body["type"], body["name"], body["data"])
            return json_response(201, {"domain_record": record})
        if len(parts) == 3 and method == "PUT":
            for record in records:
                if str(record["id"]) == parts[2]:
                    record.update(body)
                    return json_response(200, {"domain_record": record})
        return json_response(404, {"id": "not_found", "message": "The resource you were "
                                   "accessing could not be found."})


def sigv4_signature(secret, amz_date, region, service, string_to_sign):
    key = ("AWS4" + secret).encode()
    for part in (amz_date[:8], region, service, "aws4_request"):
        key = hmac.new(key, part.encode(), hashlib.sha256).digest()
    return hmac.new(key, string_to_sign.encode(), hashlib.sha256).hexdigest()


class Route53Fake(Fake):
    """Hosted zones by id with their record sets; every request must carry a
    valid Signature Version 4 signature (region us-east-1, service route53)
    made within 5 minutes of this stand-in's clock, which `clock_offset`
    moves away from the real one."""

    PREFIX = "/2013-04-01/hostedzone/"

    def __init__(self, keys, zones, clock_offset=datetime.timedelta()):
        super().__init__()
        self.keys = dict(keys)   # access key id -> secret
        self.zones = {zone: [] for zone in zones}
        self.clock_offset = clock_offset

    def add(self, zone, name, record_type, ttl, values):
        self.zones[zone].append({"name": name, "type": record_type, "ttl": ttl,
                                 "values": list(values)})

    @staticmethod
    def error(status, code, message, error_type="Sender"):
        body = ('<?xml version="1.0"?>\n<ErrorResponse xmlns="%s"><Error><Type>%s</Type>'
                '<Code>%s</Code><Message>%s</Message></Error><RequestId>4a2f-r53</RequestId>'
                '</ErrorResponse>' % (ROUTE53_NS, error_type, code, xml_escape(message)))
        return response(status=status, body=body, headers=["Content-Type: text/xml"])

    def signature_problem(self, request, method, path, query):
        authorization = request.header("Authorization") or ""
        amz_date = request.header("X-Amz-Date") or ""
        prefix = "AWS4-HMAC-SHA256 Credential="
        if not authorization.startswith(prefix):
            return self.error(403, "MissingAuthenticationToken", "Missing Authentication Token")
        fields = dict(part.strip().split("=", 1)
                      for part in authorization[len("AWS4-HMAC-SHA256 "):].split(","))
        key_id, date, region, service, terminal = fields["Credential"].split("/")
        if key_id not in self.keys:
            return self.error(403, "InvalidClientTokenId",
                              "The security token included in the request is invalid.")
        signed = fields["SignedHeaders"].split(";")
        headers = "".join("%s:%s\n" % (name, request.header(name).strip()) for name in signed)
        canonical_query = "&".join(sorted(
            "%s=%s" % (urllib.parse.quote(name, safe="-_.~"), urllib.parse.quote(value, safe="-_.~"))
            for name, values in query.items() for value in values))
        canonical = "\n".join([method, path, canonical_query, headers,
                               fields["SignedHeaders"],
                               hashlib.sha256(request.body or b"").hexdigest()])
        scope = "/".join([date, region, service, terminal])
        string_to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope,
                                    hashlib.sha256(canonical.encode()).hexdigest()])
        expected = sigv4_signature(self.keys[key_id], amz_date, region, service, string_to_sign)
        if (region, service, terminal) != ("us-east-1", "route53", "aws4_request") or \
                not hmac.compare_digest(expected, fields.get("Signature", "")) or \
                "host" not in signed or "x-amz-date" not in signed:
            # As the service words it: the message goes on to repeat what it signed.
            return self.error(403, "SignatureDoesNotMatch",
                              "The request signature we calculated does not match the "
                              "signature you provided.\n\nThe Canonical String for this "
                              "request should have been\n'%s'\n\nThe String-to-Sign should "
                              "have been\n'%s'\n" % (canonical, string_to_sign))
        sent = datetime.datetime.strptime(amz_date, "%Y%m%dT%H%M%SZ")
        now = datetime.datetime.utcnow() + self.clock_offset
        if abs(now - sent) > datetime.timedelta(minutes=5):
            return self.error(403, "SignatureDoesNotMatch",
                              "Signature expired: %s is now earlier than %s (%s - 5 min.)" % (
                                  amz_date,
                                  (now - datetime.timedelta(minutes=5)).strftime("%Y%m%dT%H%M%SZ"),
                                  now.strftime("%Y%m%dT%H%M%SZ")))
        return None

    def answer(self, request, method, path, query):
        problem = self.signature_problem(request, method, path, query)
        if problem:
            return problem
        parts = path[len(self.PREFIX):].split("/") if path.startswith(self.PREFIX) else []
        if len(parts) != 2 or parts[1] != "rrset":
            return self.error(404, "UnknownOperationException", "no such operation")
        if parts[0] not in self.zones:
            return self.error(404, "NoSuchHostedZone", "No hosted zone found with ID: " + parts[0])
        sets = sorted(self.zones[parts[0]], key=lambda s: (s["name"], s["type"]))
        if method == "GET":
            start = (query["name"][0], query.get("type", [""])[0])
            listed = [s for s in sets if (s["name"], s["type"]) >= start][:int(query["maxitems"][0])]
            items = "".join(
                "<ResourceRecordSet><Name>%s</Name><Type>%s</Type><TTL>%d</TTL><ResourceRecords>%s"
                "</ResourceRecords></ResourceRecordSet>" % (
                    s["name"], s["type"], s["ttl"],
                    "".join("<ResourceRecord><Value>%s</Value></ResourceRecord>" % v
                            for v in s["values"])) for s in listed)
            body = ('<?xml version="1.0" encoding="UTF-8"?>\n<ListResourceRecordSetsResponse '
                    'xmlns="%s"><ResourceRecordSets>%s</ResourceRecordSets><IsTruncated>%s'
                    '</IsTruncated><MaxItems>%s</MaxItems></ListResourceRecordSetsResponse>' % (
                        ROUTE53_NS, items, "true" if len(sets) > len(listed) else "false",
                        query["maxitems"][0]))
            return response(body=body, headers=["Content-Type: text/xml"])
        if method == "POST":
            ns = {"r": ROUTE53_NS}
            root = ElementTree.fromstring(request.body)
            for change in root.findall("r:ChangeBatch/r:Changes/r:Change", ns):
                if change.findtext("r:Action", namespaces=ns) != "UPSERT":
                    return self.error(400, "InvalidInput", "only UPSERT here")
                rrset = change.find("r:ResourceRecordSet", ns)
                entry = {"name": rrset.findtext("r:Name", namespaces=ns),
                         "type": rrset.findtext("r:Type", namespaces=ns),
                         "ttl": int(rrset.findtext("r:TTL", namespaces=ns)),
                         "values": [v.text for v in rrset.findall(
                             "r:ResourceRecords/r:ResourceRecord/r:Value", ns)]}
                self.zones[parts[0]] = [s for s in self.zones[parts[0]] if
                                        (s["name"], s["type"]) != (entry["name"], entry["type"])]
                self.zones[parts[0]].append(entry)
            body = ('<?xml version="1.0" encoding="UTF-8"?>\n<ChangeResourceRecordSetsResponse '
                    'xmlns="%s"><ChangeInfo><Id>/change/C2682N5HXP0BZ4</Id><Status>PENDING'
                    '</Status><SubmittedAt>2026-12-31T18:00:00.000Z</SubmittedAt></ChangeInfo>'
                    '</ChangeResourceRecordSetsResponse>' % ROUTE53_NS)
            return response(body=body, headers=["Content-Type: text/xml"])
        return self.error(405, "MethodNotAllowed", "not allowed")
