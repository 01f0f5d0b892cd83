# KAVRO dependency install: unpacks the verified cache mounted at /deps into the sandbox, with no
# network and no package code run. Every archive is checked against the lockfile of the run's
# snapshot, through the cache's receipt. Appended to the plan script, which it calls.
import io
import os
import tarfile
import zipfile

INSTALL_BUDGET = 157286400
CARGO_CONFIG = ('[source.crates-io]\nreplace-with = "kavro-verified"\n'
                '[source.kavro-verified]\ndirectory = "/build/vendor"\n')


class _Budget:
    def __init__(self):
        self.left = INSTALL_BUDGET

    def write(self, path, data, mode):
        self.left -= len(data)
        if self.left < 0:
            raise RuntimeError("DEPENDENCY_EXTRACTED_SIZE_LIMIT")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        with os.fdopen(fd, "wb") as out:
            out.write(data)
        os.chmod(path, mode)


def _safe_parts(parts):
    if not parts or any(part in ("", ".", "..") or "\\" in part for part in parts):
        raise RuntimeError("DEPENDENCY_ARCHIVE_PATH_DENIED")
    return parts


def _unpack_wheel(data, root, budget):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        for member in archive.infolist():
            if member.is_dir():
                continue
            if member.filename.startswith("/"):
                raise RuntimeError("DEPENDENCY_ARCHIVE_PATH_DENIED")
            parts = _safe_parts(member.filename.split("/"))
            budget.write(os.path.join(root, *parts), archive.read(member), 0o644)


def _unpack_tarball(data, root, budget):
    skipped = 0
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as archive:
        for member in archive:
            if member.isdir():
                continue
            if not member.isreg():
                skipped += 1
                continue
            if member.name.startswith("/"):
                raise RuntimeError("DEPENDENCY_ARCHIVE_PATH_DENIED")
            parts = _safe_parts(member.name.split("/")[1:])
            content = archive.extractfile(member).read()
            budget.write(os.path.join(root, *parts), content, 0o755 if member.mode & 0o111 else 0o644)
    return skipped


def install_dependencies(request):
    deps = request["deps"]
    ecosystem = deps["ecosystem"]
    with open(os.path.join("/workspace", deps["lock_path"]), "rb") as source:
        lock_text = source.read().decode("utf-8")
    if digest_of(lock_text.encode("utf-8"), "sha256") != deps["lock_sha256"]:
        raise RuntimeError("LOCK_CHANGED_AFTER_SNAPSHOT")
    with open("/deps/receipt.json", "rb") as source:
        receipt = json.loads(source.read().decode("utf-8"))
    if receipt.get("lock_sha256") != deps["lock_sha256"] or receipt.get("ecosystem") != ecosystem:
        raise RuntimeError("DEPENDENCY_CACHE_NOT_FOR_THIS_LOCK")
    recorded = {(item.get("name"), item.get("version"), item.get("target")): item for item in receipt.get("files", [])}
    budget = _Budget()
    installed = 0
    skipped = 0
    for entry in dependency_plan(ecosystem, lock_text):
        item = recorded.get((entry["name"], entry["version"], entry["target"]))
        if item is None:
            raise RuntimeError("DEPENDENCY_NOT_IN_CACHE: " + entry["name"])
        if ecosystem == "pip":
            if entry["hashes"] and item.get("digest") not in entry["hashes"]:
                raise RuntimeError("PIP_CACHE_HASH_NOT_IN_LOCK: " + entry["name"])
        elif item.get("digest") != entry["digest"]:
            raise RuntimeError("DEPENDENCY_CACHE_DIGEST_NOT_LOCK: " + entry["name"])
        name = item.get("file")
        if not isinstance(name, str) or "/" in name or name in ("", ".", ".."):
            raise RuntimeError("DEPENDENCY_ARCHIVE_CHANGED: " + entry["name"])
        with open(os.path.join("/deps", name), "rb") as source:
            data = source.read()
        if digest_of(data, item.get("algorithm")) != item.get("digest"):
            raise RuntimeError("DEPENDENCY_ARCHIVE_CHANGED: " + entry["name"])
        if ecosystem == "pip":
            _unpack_wheel(data, "/build/site-packages", budget)
        elif ecosystem == "npm":
            skipped += _unpack_tarball(data, os.path.join("/workspace", entry["target"]), budget)
        else:
            folder = os.path.join("/build/vendor", entry["target"])
            skipped += _unpack_tarball(data, folder, budget)
            budget.write(os.path.join(folder, ".cargo-checksum.json"),
                         json.dumps({"files": {}, "package": entry["digest"]}).encode("utf-8"), 0o644)
        installed += 1
    if ecosystem == "cargo":
        budget.write("/build/cargo-home/config.toml", CARGO_CONFIG.encode("utf-8"), 0o644)
    return {"ecosystem": ecosystem, "installed": installed, "lock_sha256": deps["lock_sha256"],
            "reverified_against_lock": True, "skipped_non_regular_members": skipped}
