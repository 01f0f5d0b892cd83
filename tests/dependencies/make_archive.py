# Makes one package archive for the dependency tests: a gzip tarball (npm packages, crates) or a
# ZIP wheel. Input: {"kind": "tgz" | "zip", "members": [{"name", "text" | "link", "mode"}]},
# member order kept. Output: {"base64", "sha256", "integrity"} (the npm lock's "sha512-" form).
import base64
import hashlib
import io
import json
import sys
import tarfile
import zipfile

spec = json.load(sys.stdin)
buffer = io.BytesIO()
if spec["kind"] == "zip":
    with zipfile.ZipFile(buffer, "w") as archive:
        for member in spec["members"]:
            archive.writestr(member["name"], member["text"])
else:
    with tarfile.open(fileobj=buffer, mode="w:gz") as archive:
        for member in spec["members"]:
            info = tarfile.TarInfo(member["name"])
            info.mtime = 0
            if "link" in member:
                info.type = tarfile.SYMTYPE
                info.linkname = member["link"]
                archive.addfile(info)
                continue
            data = member["text"].encode("utf-8")
            info.size = len(data)
            info.mode = member.get("mode", 0o644)
            archive.addfile(info, io.BytesIO(data))
data = buffer.getvalue()
json.dump({"base64": base64.b64encode(data).decode(), "sha256": hashlib.sha256(data).hexdigest(),
           "integrity": "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()}, sys.stdout)
