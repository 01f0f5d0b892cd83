# KAVRO dependency fetch: downloads the archives a lockfile pins from the official registries over
# HTTPS, checks each against its digest and stores the set as one cache folder named after the
# lockfile's digest. Runs as the sandbox user, outside the sandbox; follows the common part and
# the plan script, whose code is its own (the request's copy is never run here).
import hashlib
import http.client
import shutil
import time
import urllib.error
import urllib.parse
import urllib.request

ALLOWED_HOSTS = ("static.crates.io", "registry.npmjs.org", "pypi.org", "files.pythonhosted.org")
USER_AGENT = "KAVRO-dependency-fetch/1.0"
REQUEST_SECONDS = 30
METADATA_LIMIT = 8000000
FILE_LIMIT = 60000000
TOTAL_LIMIT = 400000000
PARTIAL_AGE = 86400
UNUSED_AGE = 45 * 86400
CACHE_BUDGET = 2000000000
INPUT_LIMIT = 3000001


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        raise RuntimeError("DEPENDENCY_REDIRECT_DENIED")


class Registry:
    # `routes` (test builds only) sends a checked registry host to a loopback base instead.
    def __init__(self, routes):
        self.routes = routes if isinstance(routes, dict) else {}
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}), _NoRedirect())
        self.hosts = set()

    def get(self, url, limit):
        parts = urllib.parse.urlsplit(url)
        host = (parts.hostname or "").lower()
        try:
            port = parts.port
        except ValueError:
            port = -1
        if (parts.scheme != "https" or port not in (None, 443) or parts.username is not None
                or parts.password is not None or host not in ALLOWED_HOSTS):
            raise RuntimeError("DEPENDENCY_HOST_DENIED: " + host)
        target = url
        if host in self.routes:
            target = self.routes[host].rstrip("/") + urllib.parse.urlunsplit(("", "", parts.path, parts.query, ""))
        request = urllib.request.Request(target, headers={"User-Agent": USER_AGENT})
        try:
            with self.opener.open(request, timeout=REQUEST_SECONDS) as response:
                body = response.read(limit + 1)
        except urllib.error.HTTPError as error:
            if 300 <= error.code < 400:
                raise RuntimeError("DEPENDENCY_REDIRECT_DENIED")
            raise RuntimeError("DEPENDENCY_HTTP_STATUS %d: %s" % (error.code, host))
        if len(body) > limit:
            raise RuntimeError("DEPENDENCY_FILE_SIZE_LIMIT")
        self.hosts.add(host)
        return body


def _cache_folder():
    cache = os.path.join(kavro_share(), "deps")
    prepare_private_folder(os.path.dirname(cache), "BLOCKED_UNSAFE_KAVRO_CACHE_PATH")
    if not os.path.lexists(cache):
        os.mkdir(cache, 0o700)
    info = os.lstat(cache)
    if stat.S_ISLNK(info.st_mode) or not stat.S_ISDIR(info.st_mode) or info.st_uid != SANDBOX_UID:
        raise RuntimeError("BLOCKED_UNSAFE_KAVRO_CACHE_PATH")
    return cache


def _last_use(folder):
    try:
        return os.lstat(os.path.join(folder, "receipt.json")).st_mtime
    except OSError:
        return os.lstat(folder).st_mtime


def _top_level_bytes(folder):
    total = 0
    for name in os.listdir(folder):
        info = os.lstat(os.path.join(folder, name))
        if stat.S_ISREG(info.st_mode):
            total += info.st_size
    return total


def prune(cache, keep):
    now = time.time()
    kept = []
    for name in sorted(os.listdir(cache)):
        folder = os.path.join(cache, name)
        info = os.lstat(folder)
        if stat.S_ISLNK(info.st_mode) or not stat.S_ISDIR(info.st_mode) or name == keep:
            continue
        if ".partial-" in name:
            if now - info.st_mtime > PARTIAL_AGE:
                shutil.rmtree(folder, ignore_errors=True)
            continue
        if not CACHE_NAME_PATTERN.fullmatch(name):
            continue
        used = _last_use(folder)
        if now - used > UNUSED_AGE:
            shutil.rmtree(folder, ignore_errors=True)
            continue
        kept.append((used, folder, _top_level_bytes(folder)))
    total = sum(size for _, _, size in kept)
    for used, folder, size in sorted(kept):
        if total <= CACHE_BUDGET:
            break
        shutil.rmtree(folder, ignore_errors=True)
        total -= size


def _reuse(cache, final, name):
    with open(os.path.join(final, "receipt.json"), "rb") as source:
        receipt = json.loads(source.read().decode("utf-8"))
    for item in receipt.get("files", []):
        file_name = item.get("file")
        if not isinstance(file_name, str) or "/" in file_name or file_name in ("", ".", ".."):
            raise RuntimeError("CACHED_DEPENDENCY_CHANGED: " + str(item.get("name")))
        try:
            with open(os.path.join(final, file_name), "rb") as source:
                data = source.read()
            same = digest_of(data, item.get("algorithm")) == item.get("digest")
        except (OSError, ValueError, TypeError):
            same = False
        if not same:
            raise RuntimeError("CACHED_DEPENDENCY_CHANGED: " + str(item.get("name")))
    os.utime(os.path.join(final, "receipt.json"))
    prune(cache, name)
    receipt["status"] = "CACHE_REVERIFIED_NO_DOWNLOAD"
    return receipt


def _choose_wheel(registry, entry):
    url = PYPI_ORIGIN + "/pypi/" + entry["name"] + "/" + entry["version"] + "/json"
    metadata = json.loads(registry.get(url, METADATA_LIMIT).decode("utf-8"))
    candidates = []
    for item in metadata.get("urls") or []:
        if not isinstance(item, dict) or item.get("packagetype") != "bdist_wheel":
            continue
        filename = item.get("filename")
        digest = (item.get("digests") or {}).get("sha256")
        if not isinstance(filename, str) or not wheel_compatible(filename) or not isinstance(digest, str):
            continue
        if not HEX64.fullmatch(digest) or not isinstance(item.get("url"), str):
            continue
        if entry["hashes"] and digest not in entry["hashes"]:
            continue
        candidates.append((not filename.endswith("-any.whl"), filename, item["url"], digest))
    if not candidates:
        raise RuntimeError("PIP_NO_COMPATIBLE_WHEEL_FOR_LOCK (no source builds): " + entry["name"])
    _, filename, url, digest = sorted(candidates)[0]
    return url, digest, filename


def fetch(request):
    ecosystem = request["ecosystem"]
    lock_text = request["lock_text"]
    lock_sha256 = request["lock_sha256"]
    if hashlib.sha256(lock_text.encode("utf-8")).hexdigest() != lock_sha256:
        raise RuntimeError("LOCK_DIGEST_MISMATCH")
    plan = dependency_plan(ecosystem, lock_text)
    cache = _cache_folder()
    name = ecosystem + "-" + lock_sha256
    final = os.path.join(cache, name)
    if os.path.lexists(final):
        return _reuse(cache, final, name)
    if not plan:
        return {"status": "NO_EXTERNAL_DEPENDENCIES", "ecosystem": ecosystem, "lock_sha256": lock_sha256,
                "files": [], "cache": None}
    registry = Registry(request.get("registry_routes"))
    partial = final + ".partial-" + str(os.getpid())
    os.mkdir(partial, 0o700)
    try:
        stored = set()
        total = 0
        files = []
        for entry in plan:
            filename = None
            source = "LOCK"
            if ecosystem == "pip":
                url, digest, filename = _choose_wheel(registry, entry)
                if not entry["hashes"]:
                    source = "REGISTRY_METADATA"
                entry = dict(entry, url=url, digest=digest, file=digest + ".whl", filename=filename)
            size = None
            if entry["file"] not in stored:
                data = registry.get(entry["url"], FILE_LIMIT)
                if digest_of(data, entry["algorithm"]) != entry["digest"]:
                    raise RuntimeError("DEPENDENCY_DIGEST_MISMATCH: " + entry["name"])
                total += len(data)
                if total > TOTAL_LIMIT:
                    raise RuntimeError("DEPENDENCY_TOTAL_SIZE_LIMIT")
                fd = os.open(os.path.join(partial, entry["file"]), os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
                with os.fdopen(fd, "wb") as out:
                    out.write(data)
                stored.add(entry["file"])
                size = len(data)
            files.append({"name": entry["name"], "version": entry["version"], "url": entry["url"],
                          "algorithm": entry["algorithm"], "digest": entry["digest"], "file": entry["file"],
                          "target": entry["target"], "filename": filename, "hash_source": source, "bytes": size})
        receipt = {"status": "FETCHED_AND_VERIFIED", "ecosystem": ecosystem, "lock_sha256": lock_sha256,
                   "cache": name, "files": files, "downloaded_bytes": total, "hosts": sorted(registry.hosts),
                   "install_scripts_executed": False, "network_for_tests": "NONE"}
        fd = os.open(os.path.join(partial, "receipt.json"), os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        with os.fdopen(fd, "wb") as out:
            out.write(json.dumps(receipt, sort_keys=True).encode("utf-8"))
        if os.path.lexists(final):
            raise RuntimeError("DEPENDENCY_CACHE_ALREADY_PRESENT")
        os.rename(partial, final)
    except BaseException:
        shutil.rmtree(partial, ignore_errors=True)
        raise
    prune(cache, name)
    return receipt


def main():
    text = sys.stdin.read(INPUT_LIMIT)
    if len(text) >= INPUT_LIMIT:
        raise RuntimeError("DEPENDENCY_REQUEST_TOO_LARGE")
    emit(fetch(json.loads(text)))


if __name__ == "__main__":
    main()
