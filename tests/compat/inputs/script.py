import json
import sys

print json.dumps({"jython": [sys.version_info[0], sys.version_info[1]], "ok": True}, sort_keys=True)
