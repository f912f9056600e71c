#!/usr/bin/env python3
"""check_layers.py on small trees: what it must let through and what it must refuse."""
import os, subprocess, sys, tempfile

CHECKER = sys.argv[1]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {"platform/jet/base/status.h": "", **files}.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return p.returncode, p.stderr


CASES = [
    # (what, files, refused, words of the message)
    ("downward include", {"platform/jet/file/pager.cc": '#include "platform/jet/base/status.h"\n'}, False, ""),
    ("upward include", {"platform/jet/file/pager.cc": '#include "platform/jet/query/query.h"\n'}, True,
     "platform/jet/file/pager.cc includes from platform/jet/query/"),
    ("sideways between query and check", {"platform/jet/check/checker.cc": '#include "platform/jet/query/query.h"\n'},
     True, "above check/"),
    ("a test may include anything", {"platform/jet/file/pager_test.cc": '#include "platform/jet/query/query.h"\n'},
     False, ""),
    ("a file outside any layer", {"platform/jet/stray.cc": ""}, True, "platform/jet/stray.cc"),
    ("a write begun outside the engine", {"tools/x.cc": "  db->pager().BeginWrite();\n"}, True,
     "tools/x.cc:1: a write of the pager outside"),
    ("Database::Write outside the engine", {"tools/x.cc": "  db->Write([&] { return Status::Ok(); });\n"}, False, ""),
    ("the data control on the engine", {"platform/data/record_set.cc": '#include "platform/jet/db/database.h"\n'},
     False, ""),
    ("the data control on Qt", {"platform/data/testing/fake.cc": "#include <QString>\n"}, True,
     "platform/data/testing/fake.cc includes <QString>"),
    ("the data control on the window", {"platform/data/data_control.h": '#include "platform/window/form.h"\n'},
     True, "platform/data/data_control.h includes \"platform/window/form.h\""),
]

failed = 0
for what, files, refused, words in CASES:
    code, err = run(files)
    if (code != 0) != refused or words not in err:
        failed += 1
        print(f"FAILED: {what}: exit {code}\n{err}")
print(f"{len(CASES) - failed} of {len(CASES)} cases as expected")
sys.exit(1 if failed else 0)
