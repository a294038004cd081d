"""The command line shared by the table generators of util/.

    generator.py            writes the generated file next to the generator
    generator.py --check    exits 1 when the checked-in file differs (a CTest test)
"""

import os
import sys


def run(argv, out_name, generate):
    out_path = os.path.join(os.path.dirname(os.path.abspath(argv[0])), out_name)
    text = generate()
    if "--check" in argv:
        with open(out_path) as f:
            if f.read() != text:
                sys.stderr.write("%s is stale: run %s\n" % (out_path, argv[0]))
                return 1
        return 0
    with open(out_path, "w") as f:
        f.write(text)
    return 0
